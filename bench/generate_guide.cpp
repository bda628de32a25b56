// Writes a realistic XMLTV guide of about a chosen size to standard output, for the benchmarks.
//
//   generate_guide SIZE [element|programme] [lf|crlf]
//
// SIZE is in bytes (suffixes K, M, G). "element" writes one element per line, as most grabbers
// do; "programme" writes each channel and each programme on one line. 200 channels with three
// display names each; programmes with title, sub-title, description and categories, spread over
// the channels in turn. The benchmarks move the channel "ch0007.epg.example".

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint64_t ParseSize(const char* text) {
  char* end = nullptr;
  uint64_t size = std::strtoull(text, &end, 10);
  switch (*end) {
    case 'G':
      size <<= 10;
      [[fallthrough]];
    case 'M':
      size <<= 10;
      [[fallthrough]];
    case 'K':
      size <<= 10;
      break;
    default:
      break;
  }
  return size;
}

// Descriptions of words drawn from a fixed vocabulary, the common words far more often than the
// rare ones, so that the guide compresses about as a real one does (gzip -6: about 7 to 1),
// not as a repetition of one sentence does.
class Words {
 public:
  Words() {
    const char* syllables[] = {"ka", "lo", "ren", "di", "sta", "mer", "on", "tis", "vel", "a",
                               "po", "gu", "shi", "ne", "ber", "ol",  "in", "ta",  "ry",  "es"};
    for (int i = 0; i < 3000; ++i) {
      std::string word;
      for (uint32_t x = static_cast<uint32_t>(i) * 2654435761u, n = 1 + i % 3 + (i > 200); n > 0;
           --n, x /= 20) {
        word += syllables[x % 20];
      }
      vocabulary_.push_back(word);
    }
  }
  // `count` words, drawn with the generator `state`, which moves on.
  std::string Sentence(uint64_t& state, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The cube of a uniform number favours the first, common, words.
      const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
      out += (i == 0 ? "" : " ") + vocabulary_[static_cast<size_t>(u * u * u * 3000)];
    }
    return out;
  }

 private:
  std::vector<std::string> vocabulary_;
};

std::string ChannelId(int i) {
  char id[32];
  std::snprintf(id, sizeof id, "ch%04d.epg.example", i);
  return id;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: generate_guide SIZE [element|programme] [lf|crlf]\n");
    return 2;
  }
  const uint64_t target = ParseSize(argv[1]);
  const bool one_per_line = argc > 2 && std::string(argv[2]) == "programme";
  const std::string eol = argc > 3 && std::string(argv[3]) == "crlf" ? "\r\n" : "\n";
  const std::string sep = one_per_line ? "" : eol;  // between the parts of an element
  const std::string indent = one_per_line ? "" : "    ";
  constexpr int kChannels = 200;

  std::string out;
  uint64_t written = 0;
  Words words;
  uint64_t state = 1;
  auto flush = [&](bool force) {
    if (out.size() >= (1 << 20) || force) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      written += out.size();
      out.clear();
    }
  };

  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + eol;
  out += "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">" + eol;
  out += "<tv source-info-name=\"bench\" generator-info-name=\"generate_guide\">" + eol;
  for (int c = 0; c < kChannels; ++c) {
    const std::string n = std::to_string(c);
    out += "  <channel id=\"" + ChannelId(c) + "\">" + sep;
    out += indent + "<display-name lang=\"en\">Channel " + n + "</display-name>" + sep;
    out += indent + "<display-name>" + n + " Channel</display-name>" + sep;
    out += indent + "<display-name>" + n + "</display-name>" + sep;
    out += indent + "<icon src=\"http://logos.example/" + n + ".png\" />" + sep;
    out += (one_per_line ? "" : "  ") + std::string("</channel>") + eol;
  }
  for (uint64_t p = 0; written + out.size() < target; ++p) {
    const std::string n = std::to_string(p);
    const int day = static_cast<int>(p / (kChannels * 48)) % 28 + 1;
    const int slot = static_cast<int>(p / kChannels) % 48;
    char start[64], stop[64];
    std::snprintf(start, sizeof start, "202612%02d%02d%02d00 +0000", day, slot / 2, slot % 2 * 30);
    std::snprintf(stop, sizeof stop, "202612%02d%02d%02d00 +0000", day, (slot + 1) / 2 % 24,
                  (slot + 1) % 2 * 30);
    out += "  <programme start=\"" + std::string(start) + "\" stop=\"" + stop + "\" channel=\"" +
           ChannelId(static_cast<int>(p % kChannels)) + "\">" + sep;
    out += indent + "<title lang=\"en\">" + words.Sentence(state, 1 + static_cast<int>(p % 3)) +
           "</title>" + sep;
    out += indent + "<sub-title lang=\"en\">Episode " + std::to_string(p % 26 + 1) +
           "</sub-title>" + sep;
    out += indent + "<desc lang=\"en\">" + words.Sentence(state, 14 + static_cast<int>(p % 11)) +
           ".</desc>" + sep;
    out += indent + "<category lang=\"en\">Drama</category>" + sep;
    out += indent + "<category lang=\"en\">Series</category>" + sep;
    out += (one_per_line ? "" : "  ") + std::string("</programme>") + eol;
    flush(false);
  }
  out += "</tv>" + eol;
  flush(true);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
