// Merges two or three small guides that the input's bytes make up (channels, programmes with
// times in several zones, with and without a stop, repeats, late channels, layouts, read sizes)
// and checks the output against the rules, worked out here on the guides as made: every
// programme is written or counted as left out, each once; no channel element is written twice;
// no two programmes written for a channel start at the same instant; and a programme from a
// guide below the one that brought its channel overlaps none written for it. Read a few bytes at
// a time, elements may go through in pieces.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/pass_runner.hpp"

namespace {

// The input's bytes, one at a time; zeros once they run out.
struct Bytes {
  const uint8_t* data;
  size_t size, at = 0;
  unsigned Next(unsigned below) { return below == 0 ? 0 : (at < size ? data[at++] : 0) % below; }
};

struct Made {
  int guide, number;
  int channel;
  long begin, end;  // minutes, UTC; end == begin: no stop
};

const char* const kZones[] = {"", " +0000", " +0100", "-0130"};
const int kZoneMinutes[] = {0, 0, 60, -90};

std::string Time(long utc_minutes, unsigned zone) {
  const long local = utc_minutes + kZoneMinutes[zone];
  char text[40];
  // A day of 1440 minutes from 2027-01-01 on; the minutes stay within the month.
  std::snprintf(text, sizeof text, "202701%02ld%02ld%02ld00%s", 1 + local / 1440, local / 60 % 24,
                local % 60, kZones[zone]);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  const int guides = 2 + static_cast<int>(in.Next(2));
  std::vector<std::string> texts(guides);
  std::vector<Made> made;
  std::map<int, int> owner;                    // channel -> the guide that brought it
  std::vector<std::set<int>> section(guides);  // channel elements before the first programme
  std::vector<std::pair<int, int>> late;       // guide, channel
  for (int g = 0; g < guides; ++g) {
    const bool one_line = in.Next(4) == 0;
    const std::string nl = one_line ? "" : "\n";
    std::string& text = texts[g];
    text = "<tv>" + nl;
    const unsigned channels = in.Next(4);
    for (unsigned c = 0; c < channels; ++c) {
      const int id = static_cast<int>(in.Next(5));
      if (section[g].insert(id).second) {
        text += "<channel id=\"c" + std::to_string(id) + "\"/>" + nl;
        owner.emplace(id, g);  // guides come in order: the first one in keeps it
      }
    }
    const unsigned programmes = in.Next(12);
    for (unsigned p = 0; p < programmes; ++p) {
      Made m{g, static_cast<int>(p), static_cast<int>(in.Next(5)), 0, 0};
      m.begin = 120 + 15 * static_cast<long>(in.Next(40));
      m.end = in.Next(5) == 0 ? m.begin : m.begin + 15 * (1 + static_cast<long>(in.Next(6)));
      text += "<programme channel=\"c" + std::to_string(m.channel) + "\" start=\"" +
              Time(m.begin, in.Next(4)) + "\"" +
              (m.end > m.begin ? " stop=\"" + Time(m.end, in.Next(4)) + "\"" : "") + "><title>g" +
              std::to_string(g) + "p" + std::to_string(p) + "</title></programme>" + nl;
      made.push_back(m);
      if (in.Next(8) == 0) {  // a late channel element
        const int id = static_cast<int>(in.Next(5));
        text += "<channel id=\"c" + std::to_string(id) + "\"/>" + nl;
        late.push_back({g, id});
      }
    }
    text += "</tv>" + nl;
  }
  // A channel is brought by the highest guide with its element or a programme of it.
  const auto bring = [&](int channel, int guide) {
    auto found = owner.find(channel);
    if (found == owner.end() || found->second > guide) owner[channel] = guide;
  };
  for (const Made& m : made) bring(m.channel, m.guide);
  for (const auto& [guide, channel] : late) bring(channel, guide);

  MergeOptions options;
  options.chunk = 1 + in.Next(64);
  // Elements past a few bytes go in pieces, or none does.
  options.longest_whole = in.Next(2) == 0 ? kLongestWholeElement : 8 + in.Next(100);
  const MergeOutput out = RunMerge(texts, options);
  if (!out.status.ok()) std::abort();

  // What was written, by its title.
  std::vector<const Made*> written;
  for (const Made& m : made) {
    const std::string title =
        "<title>g" + std::to_string(m.guide) + "p" + std::to_string(m.number) + "</title>";
    const size_t at = out.bytes.find(title);
    if (at != std::string::npos) {
      if (out.bytes.find(title, at + 1) != std::string::npos) std::abort();  // twice
      written.push_back(&m);
    }
  }
  // Each programme written or counted.
  for (int g = 0; g < guides; ++g) {
    size_t total = 0, kept = 0;
    for (const Made& m : made) total += m.guide == g;
    for (const Made* m : written) kept += m->guide == g;
    const MergeCounts::FromGuide& from = out.counts.guides[g];
    if (from.programmes != kept || kept + from.overlapping + from.repeated != total) std::abort();
  }
  // No repeat, no overlap with a lower guide.
  for (const Made* a : written) {
    for (const Made* b : written) {
      if (a == b || a->channel != b->channel) continue;
      if (a->begin == b->begin) std::abort();
      const long a_end = a->end > a->begin ? a->end : a->begin + 1;
      const long b_end = b->end > b->begin ? b->end : b->begin + 1;
      const bool overlap = a->begin < b_end && b->begin < a_end;
      // Only the guide that brought the channel may write programmes that overlap.
      const int brought = owner.at(a->channel);
      if (overlap && (a->guide != brought || b->guide != brought)) std::abort();
    }
  }
  // Every channel element once.
  for (int id = 0; id < 5; ++id) {
    const std::string element = "<channel id=\"c" + std::to_string(id) + "\"/>";
    const size_t at = out.bytes.find(element);
    if (at != std::string::npos && out.bytes.find(element, at + 1) != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
