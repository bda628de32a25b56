// Drives the line pass with arbitrary bytes and settings and checks what must always hold: one
// output line per input line up to the first 0x1A, each ended by CR LF, and a line holding none
// of the patterns copied unchanged.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzCase c = DecodeFuzzInput(data, size);
  c.to = WithoutLineEnds(c.to);
  c.display = WithoutLineEnds(c.display);
  const PassOutput out =
      RunLinePass(c.guide, {c.from, c.to, c.display}, c.read_block, c.write_block);
  Check(out.status.ok());

  // The input's lines, cut the simple way.
  const std::string text = c.guide.substr(0, c.guide.find('\x1a'));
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
    const bool plain = lines[i].find("channel id=\"") == std::string::npos &&
                       lines[i].find("channel=\"") == std::string::npos &&
                       lines[i].find("<display-name>") == std::string::npos;
    if (plain) Check(written[i] == lines[i]);
  }
  return 0;
}
