// Drives the line passes with arbitrary bytes and settings and checks what must always hold: one
// output line per input line up to the first 0x1A (a map pass: unless the text was cut short),
// each ended by CR LF, and a line holding none of the patterns copied unchanged. The single-channel
// pass takes FROM, TO and DISPLAY; the map pass takes the DISPLAY field, CR dropped, as the text of
// a map, when it is a good one. Each pass also runs over blocks lent (and, for the map pass, read
// ahead on another thread, and in pieces on workers), which must give the same bytes.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "support/pass_runner.hpp"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Without CR and LF in them, the new texts cannot add or split lines.
std::string WithoutLineEnds(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

// Every line of what a pass wrote ends with CR LF, and there is no CR or LF anywhere else.
std::vector<std::string> CheckLineEnds(const PassOutput& out) {
  Check(out.status.ok());
  std::vector<std::string> written;
  size_t begin = 0;
  for (size_t end; (end = out.bytes.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    written.push_back(out.bytes.substr(begin, end - begin));
    Check(written.back().find_first_of("\r\n") == std::string::npos);
  }
  Check(begin == out.bytes.size());
  return written;
}

// The checks on what a pass wrote for `guide`: as many lines as the guide has, and every line
// holding none of `watched` unchanged (with `watched` empty, only the count is checked).
void CheckLines(const std::string& guide, const PassOutput& out,
                const std::vector<std::string>& watched) {
  const std::vector<std::string> written = CheckLineEnds(out);

  // The input's lines, cut the simple way.
  const std::string text = guide.substr(0, guide.find('\x1a'));
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t lf; (lf = text.find('\n', begin)) != std::string::npos; begin = lf + 1) {
    lines.push_back(text.substr(begin, lf - begin));
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  for (std::string& line : lines) std::erase(line, '\r');

  Check(written.size() == lines.size());
  for (size_t i = 0; i < lines.size() && !watched.empty(); ++i) {
    const bool plain = std::none_of(watched.begin(), watched.end(), [&](const std::string& w) {
      return lines[i].find(w) != std::string::npos;
    });
    if (plain) Check(written[i] == lines[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzCase c = DecodeFuzzInput(data, size);
  std::string map_text = c.display;
  std::erase(map_text, '\r');
  c.to = WithoutLineEnds(c.to);
  c.display = WithoutLineEnds(c.display);
  const PassOutput channel =
      RunChannelPass(c.guide, {c.from, c.to, c.display}, c.read_block, c.write_block);
  CheckLines(c.guide, channel, {"channel", "<display-name"});
  // The same pass over blocks lent, as a run with workers reads: the same bytes.
  const size_t lent = 1 + c.write_block % 509;
  const PassOutput channel_lent =
      RunChannelPass(c.guide, {c.from, c.to, c.display}, c.read_block, c.write_block, lent);
  Check(channel_lent.status.ok() && channel_lent.bytes == channel.bytes);

  // The map's new fields (clones, time shifts) and --only-mapped come from the same text.
  ChannelMap map;
  MapError error;
  if (map.Parse(map_text, error)) {
    const bool only_mapped = c.read_block % 2 == 1;
    const PassOutput out = RunMapPass(c.guide, map_text, c.read_block, c.write_block, only_mapped);
    // Read ahead in blocks lent to the pass: the same bytes.
    const PassOutput ahead =
        RunMapPass(c.guide, map_text, c.read_block, c.write_block, only_mapped, nullptr, lent);
    Check(ahead.status.ok() && ahead.bytes == out.bytes);
    // Passed in pieces on workers, read in order or at offsets: the same bytes and counts.
    MapCounts want, got;
    RunMapPass(c.guide, map_text, c.read_block, c.write_block, only_mapped, &want);
    const PassOutput pieces = RunMapPassOnWorkers(c.guide, map_text, 16 + c.read_block % 700, 2,
                                                  only_mapped, &got, c.write_block % 2 == 0);
    Check(pieces.status.ok() && pieces.bytes == out.bytes && pieces.seen == out.seen &&
          got.left_out_programmes == want.left_out_programmes &&
          got.unshifted_times == want.unshifted_times);
    // Tags may span lines, so any line can change; but without clones or left-out elements,
    // none is added or lost (but for a text cut short, which loses the element it ends in).
    if (map.OldIdCount() == map.size() && !only_mapped && !want.cut_short) {
      CheckLines(c.guide, out, {});
    } else {
      CheckLineEnds(out);
    }

    // With the programme rules: a window from the input's bytes, children left out, the text
    // repaired. Read ahead and in pieces, the same bytes and counts; nothing XML forbids is left.
    ProgrammeRules rules;
    rules.repair = true;
    rules.windowed = c.write_block % 3 != 0;
    rules.from = 1798243200 + static_cast<int64_t>(c.read_block % 97) * 86400 - 48 * 86400;
    rules.to = rules.from + static_cast<int64_t>(c.write_block % 5) * 86400;
    if (c.write_block % 2 == 0) rules.drops = {"desc", "icon"};
    MapCounts ruled, ruled_pieces;
    const PassOutput kept =
        RunMapPass(c.guide, map_text, c.read_block, c.write_block, only_mapped, &ruled, 0, rules);
    const PassOutput kept_ahead = RunMapPass(c.guide, map_text, c.read_block, c.write_block,
                                             only_mapped, nullptr, lent, rules);
    const PassOutput kept_pieces =
        RunMapPassOnWorkers(c.guide, map_text, 16 + c.read_block % 700, 2, only_mapped,
                            &ruled_pieces, c.write_block % 2 == 0, SIZE_MAX, SIZE_MAX, &rules);
    Check(kept_ahead.status.ok() && kept_ahead.bytes == kept.bytes);
    Check(kept_pieces.status.ok() && kept_pieces.bytes == kept.bytes);
    Check(ruled.outside_window == ruled_pieces.outside_window &&
          ruled.dropped_children == ruled_pieces.dropped_children &&
          ruled.repairs.bare == ruled_pieces.repairs.bare &&
          ruled.repairs.controls == ruled_pieces.repairs.controls);
    CheckLineEnds(kept);
    for (const char b : kept.bytes) {
      const auto u = static_cast<unsigned char>(b);
      Check(u >= 0x20 || u == '\t' || u == '\r' || u == '\n');
    }
  }
  return 0;
}
