// A plain model of the whole line pass, written as the rules read: 1-based positions, a naive
// search, one byte at a time, no care for speed. The tool's own pass is checked against it.
#pragma once

#include <string>
#include <vector>

namespace model {

// 1-based position of the first occurrence of `pattern` at or after `from`; 0 when there is none
// or when either string is empty.
inline size_t Position(const std::string& text, const std::string& pattern, size_t from = 1) {
  if (pattern.empty() || text.empty()) return 0;
  for (size_t i = from; i >= 1 && i + pattern.size() - 1 <= text.size(); ++i) {
    if (text.compare(i - 1, pattern.size(), pattern) == 0) return i;
  }
  return 0;
}

// The lines of `input`: cut at LF, every CR dropped, nothing from the first 0x1A on.
inline std::vector<std::string> Lines(const std::string& input) {
  std::vector<std::string> lines;
  std::string line;
  bool started = false;
  for (char c : input) {
    if (c == '\x1a') break;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      started = false;
      continue;
    }
    started = true;
    if (c != '\r') line += c;
  }
  if (started) lines.push_back(line);
  return lines;
}

// Bytes 1..q1 (up to the opening quote), then `text`, then the bytes from the closing quote on;
// a value without a closing quote leaves the line as it is.
inline std::string ReplaceQuotedValue(const std::string& line, size_t p, const std::string& text) {
  const size_t q1 = Position(line, "\"", p);
  const size_t q2 = Position(line, "\"", q1 + 1);
  if (q1 == 0 || q2 == 0) return line;
  return line.substr(0, q1) + text + line.substr(q2 - 1);
}

inline std::string Pass(const std::string& input, const std::string& from, const std::string& to,
                        const std::string& display) {
  std::string output;
  bool in_channel = false;
  for (std::string line : Lines(input)) {
    size_t p = Position(line, "channel id=\"" + from);
    if (p != 0) {
      in_channel = true;
    } else {
      if (Position(line, "channel id=\"") != 0) in_channel = false;
      p = Position(line, "channel=\"" + from);
    }
    if (p > 0) line = ReplaceQuotedValue(line, p, to);

    if (in_channel && !display.empty()) {
      const size_t d = Position(line, "<display-name>");
      const size_t q = d == 0 ? 0 : Position(line, "</display-name>", d + 1);
      if (q != 0) line = line.substr(0, d + 13) + display + line.substr(q - 1);
    }
    output += line + "\r\n";
  }
  return output;
}

}  // namespace model
