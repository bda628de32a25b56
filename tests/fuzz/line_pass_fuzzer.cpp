// Drives the line passes with arbitrary bytes and settings and checks what must always hold: one
// output line per input line up to the first 0x1A, each ended by CR LF, and a line holding none
// of the patterns copied unchanged. The single-channel pass takes FROM, TO and DISPLAY; the map
// pass takes the DISPLAY field, CR dropped, as the text of a map, when it is a good one.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "pass_runner.hpp"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Without CR and LF in them, the new texts cannot add or split lines.
std::string WithoutLineEnds(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

// The checks on what a pass wrote for `guide`.
void CheckLines(const std::string& guide, const PassOutput& out) {
  Check(out.status.ok());

  // The input's lines, cut the simple way.
  const std::string text = guide.substr(0, guide.find('\x1a'));
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t lf; (lf = text.find('\n', begin)) != std::string::npos; begin = lf + 1) {
    lines.push_back(text.substr(begin, lf - begin));
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  for (std::string& line : lines) std::erase(line, '\r');

  // The output's lines: every one ended by CR LF, and no CR or LF anywhere else.
  std::vector<std::string> written;
  begin = 0;
  for (size_t end; (end = out.bytes.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    written.push_back(out.bytes.substr(begin, end - begin));
  }
  Check(begin == out.bytes.size());
  Check(written.size() == lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    Check(written[i].find_first_of("\r\n") == std::string::npos);
    // Neither pass touches a line without these.
    const bool plain = lines[i].find("channel") == std::string::npos &&
                       lines[i].find("<display-name") == std::string::npos;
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
  CheckLines(c.guide,
             RunChannelPass(c.guide, {c.from, c.to, c.display}, c.read_block, c.write_block));

  ChannelMap map;
  MapError error;
  if (map.Parse(map_text, error)) {
    CheckLines(c.guide, RunMapPass(c.guide, map_text, c.read_block, c.write_block));
  }
  return 0;
}
