#include "channel_rewrite.hpp"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::string_view kChannel = "channel";  // what both identifier patterns begin with
constexpr std::string_view kChannelOpen = "channel id=\"";
constexpr std::string_view kChannelRef = "channel=\"";
constexpr std::string_view kDisplayOpen = "<display-name>";
constexpr std::string_view kDisplayClose = "</display-name>";
constexpr size_t npos = std::string_view::npos;

// True when the `count` bytes at `a` and `b` are equal; the needles here are short, so a plain
// loop beats a call.
inline bool SameBytes(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

#if defined(__x86_64__)
// The first match among candidate positions 0 .. last_start of `needle` in `s`, 32 at a time;
// at least 32 positions must exist. The last step overlaps the one before it, whose positions
// are known not to match.
__attribute__((target("avx2"))) size_t FindAvx2(const char* s, size_t last_start,
                                                std::string_view needle) {
  const size_t m = needle.size();
  const __m256i first = _mm256_set1_epi8(needle[0]);
  const __m256i last = _mm256_set1_epi8(needle[m - 1]);
  for (size_t i = 0;; i = std::min(i + 32, last_start + 1 - 32)) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + m - 1));
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    for (; mask != 0; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (SameBytes(s + at + 1, needle.data() + 1, m - 2)) return at;
    }
    if (i == last_start + 1 - 32) return npos;
  }
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

// Index of the first occurrence of `needle` (two bytes or more) in `text` at or after `from`.
// Candidate positions are kept only where both the first and the last byte of the needle fit,
// 32 or 16 positions at a time, so most text is passed over without a byte-by-byte comparison.
size_t Find(std::string_view text, std::string_view needle, size_t from = 0) {
  const size_t m = needle.size();
  if (from > text.size() || text.size() - from < m) return npos;
  const char* s = text.data() + from;
  const size_t n = text.size() - from;  // candidate positions are 0 .. n - m
  size_t i = 0;
#if defined(__x86_64__)
  if (kHaveAvx2 && n - m + 1 >= 32) {
    const size_t at = FindAvx2(s, n - m, needle);
    return at == npos ? npos : from + at;
  }
#endif
#if defined(__SSE2__)
  if (n - m + 1 >= 16) {
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    for (;;) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      for (; mask != 0; mask &= mask - 1) {
        const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
        if (SameBytes(s + at + 1, needle.data() + 1, m - 2)) return from + at;
      }
      if (i == n - m + 1 - 16) return npos;
      // The last step overlaps the one before; those positions are known not to match.
      i = std::min(i + 16, n - m + 1 - 16);
    }
  }
#endif
  for (; i + m <= n; ++i) {
    if (SameBytes(s + i, needle.data(), m)) return from + i;
  }
  return npos;
}

std::string_view Apply(std::string_view line, const std::optional<Splice>& splice,
                       std::string& scratch) {
  if (!splice) return line;
  scratch.assign(line.data(), splice->begin);
  scratch.append(splice->text);
  scratch.append(line.substr(splice->end));
  return scratch;
}

}  // namespace

std::optional<Splice> FindChannelIdSplice(std::string_view line, bool& in_channel,
                                          std::string_view from_id, std::string_view to_id,
                                          size_t first_channel) {
  // Both patterns begin with "channel": one walk over its occurrences finds the first opening of
  // the target channel (which wins wherever it stands), whether any channel opens at all, and the
  // first reference to the target.
  size_t reference = npos;  // index of the value to replace
  bool opens_a_channel = false, opens_target = false;
  size_t at = first_channel != npos ? first_channel : Find(line, kChannel);
  for (; at != npos; at = Find(line, kChannel, at + 1)) {
    const std::string_view rest = line.substr(at);
    if (rest.starts_with(kChannelOpen)) {
      opens_a_channel = true;
      if (rest.substr(kChannelOpen.size()).starts_with(from_id)) {
        opens_target = true;
        reference = at + kChannelOpen.size();
        break;
      }
    } else if (reference == npos && rest.starts_with(kChannelRef) &&
               rest.substr(kChannelRef.size()).starts_with(from_id)) {
      reference = at + kChannelRef.size();
    }
  }
  // A line that opens some other channel ends the target's: what follows is no longer in it.
  if (opens_target) {
    in_channel = true;
  } else if (opens_a_channel) {
    in_channel = false;
  }
  if (reference == npos) return std::nullopt;

  // The whole quoted value is replaced, not only the part that matched.
  const size_t closing_quote = line.find('"', reference);
  if (closing_quote == npos) return std::nullopt;
  return Splice{reference, closing_quote, to_id};
}

std::optional<Splice> FindDisplayNameSplice(std::string_view line, bool in_channel,
                                            std::string_view display_name) {
  if (!in_channel || display_name.empty()) return std::nullopt;
  const size_t open = Find(line, kDisplayOpen);
  if (open == npos) return std::nullopt;
  const size_t text = open + kDisplayOpen.size();
  const size_t close = Find(line, kDisplayClose, text);
  if (close == npos) return std::nullopt;
  return Splice{text, close, display_name};
}

std::string_view RewriteChannelId(std::string_view line, bool& in_channel, std::string_view from_id,
                                  std::string_view to_id, std::string& scratch) {
  return Apply(line, FindChannelIdSplice(line, in_channel, from_id, to_id), scratch);
}

std::string_view RewriteDisplayName(std::string_view line, bool in_channel,
                                    std::string_view display_name, std::string& scratch) {
  return Apply(line, FindDisplayNameSplice(line, in_channel, display_name), scratch);
}

Status RewriteLines(LineReader& reader, LineWriter& writer, const LinePassSettings& settings) {
  bool in_channel = false;
  std::string_view line;
  for (;;) {
    // A line without "channel" leaves the identifier and InChannel alone, and one without
    // "<display-name>" the display name: every line before the next of these in the block goes
    // out unchanged, in one loop. The search runs over the block, not line by line.
    const std::string_view ahead = reader.Unread();
    const char* next_channel = nullptr;
    if (!ahead.empty()) {
      const size_t channel = Find(ahead, kChannel);
      size_t mark = channel == npos ? ahead.size() : channel;
      if (in_channel && !settings.DisplayName.empty()) {
        mark = std::min(mark, Find(ahead.substr(0, mark), kDisplayOpen));
      }
      next_channel = channel == npos ? nullptr : ahead.data() + channel;
      if (Status s = reader.CopyLinesBefore(ahead.data() + mark, writer); !s.ok()) return s;
    }

    switch (reader.ReadLine(line)) {
      case LineReader::Result::End:
        return Status::Ok();
      case LineReader::Result::Failed:
        return reader.status();
      case LineReader::Result::Line:
        break;
    }
    // Where the line's first "channel" stands, when the search ahead found it in this line.
    size_t first_channel = npos;
    if (next_channel != nullptr && next_channel >= line.data() &&
        next_channel < line.data() + line.size()) {
      first_channel = static_cast<size_t>(next_channel - line.data());
    }
    // Changes are made in the reader's own buffer: a line is never copied whole to be changed.
    if (auto s =
            FindChannelIdSplice(line, in_channel, settings.FromId, settings.ToId, first_channel)) {
      if (!reader.EditLine(*s, line)) return reader.status();
    }
    if (in_channel && !settings.DisplayName.empty()) {
      if (auto s = FindDisplayNameSplice(line, in_channel, settings.DisplayName)) {
        if (!reader.EditLine(*s, line)) return reader.status();
      }
    }
    if (Status s = writer.WriteLine(line); !s.ok()) return s;
  }
}
