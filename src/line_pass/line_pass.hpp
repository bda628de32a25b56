// The line pass: one loop that joins the line reader, a rule and the line writer. It decides
// which lines can skip the rule; it never opens, closes or finishes a file.
//
// A rule is a class with three members, called with no virtual dispatch (and perhaps three more,
// for lines too long to hold: see StreamsLongLines):
//   std::string_view Key() — a pattern of two bytes or more that every line that may change now
//     holds: "channel", or a rarer one the rule knows, which lets more lines pass it by.
//   std::string_view Watch() — besides the key, the pattern that may make a line change now
//     (empty: none). A line holding neither is written unchanged without the rule seeing it.
//   LineAction Apply(PassLine& line) — what becomes of a line that may change: the rule edits
//     it through `line`, may write lines before it (Emit), and keeps or drops it.
#pragma once

#include <algorithm>
#include <string_view>

#include "streams/byte_search.hpp"
#include "streams/line_reader.hpp"
#include "streams/line_writer.hpp"
#include "xmltv/xmltv_patterns.hpp"

// What becomes of a line. The single-channel rule keeps every line; Drop, like PassLine's Emit
// and Replace, is the pass's contract with a rule, which its tests hold it to.
enum class LineAction { Keep, Drop };

// A line as a rule sees it. Edits are made in the reader's own buffer, so a line is never copied
// whole to be changed.
class PassLine {
 public:
  PassLine(LineReader& reader, LineWriter& writer, std::string_view text, size_t first_channel)
      : reader_(reader), writer_(writer), text_(text), first_channel_(first_channel) {}

  std::string_view text() const { return text_; }
  // Where the line's first "channel" stands, when the search ahead found it; npos when unknown.
  // It holds only until the first edit.
  size_t first_channel() const { return first_channel_; }

  // The bytes [begin, end) give way to `with`.
  void Edit(size_t begin, size_t end, std::string_view with) {
    if (status_.ok() && !reader_.EditLine(begin, end, with, text_)) status_ = reader_.status();
    first_channel_ = std::string_view::npos;
  }
  // The whole line becomes `whole`, which must stay valid until the line is written.
  void Replace(std::string_view whole) {
    text_ = whole;
    first_channel_ = std::string_view::npos;
  }
  // Writes `line` (with its CR LF) before this one.
  void Emit(std::string_view line) {
    if (status_.ok()) status_ = writer_.WriteLine(line);
  }
  Status status() const { return status_; }

 private:
  LineReader& reader_;
  LineWriter& writer_;
  std::string_view text_;
  size_t first_channel_;
  Status status_;
};

namespace line_pass_detail {

// Every line of the block before the next `key` or `watch` goes out unchanged, in one loop;
// the search runs over the block, not line by line. `next_channel` is where the next "channel"
// stands in the block, when the key is "channel" and one was found; null otherwise.
inline Status CopyUnchangedLines(LineReader& reader, LineWriter& writer, std::string_view key,
                                 std::string_view watch, const char*& next_channel) {
  constexpr size_t npos = std::string_view::npos;
  next_channel = nullptr;
  const std::string_view ahead = reader.Unread();
  if (ahead.empty()) return Status::Ok();
  const size_t found = reader.FindUnread(key);
  size_t mark = found == npos ? ahead.size() : found;
  if (!watch.empty()) mark = std::min(mark, Find(ahead.substr(0, mark), watch));
  if (found != npos && key == kChannelWord) next_channel = ahead.data() + found;
  return writer.Fill(reader.CopyLinesBefore(ahead.data() + mark, writer.Free(), writer.FreeEnd()));
}

inline size_t FirstChannel(std::string_view line, const char* next_channel) {
  if (next_channel != nullptr && next_channel >= line.data() &&
      next_channel < line.data() + line.size()) {
    return static_cast<size_t>(next_channel - line.data());
  }
  return std::string_view::npos;
}

}  // namespace line_pass_detail

// A rule that takes a line too long to hold in pieces: LongLinePart() is the size of the pieces
// it takes (0: it takes every line whole), AddToLongLine each piece but the last, EndLongLine the
// last; they write the line themselves, with its CR LF.
template <typename Rule>
concept StreamsLongLines = requires(Rule& rule, std::string_view piece, LineWriter& writer) {
  { rule.LongLinePart() } -> std::convertible_to<size_t>;
  { rule.AddToLongLine(piece, writer) } -> std::same_as<Status>;
  { rule.EndLongLine(piece, writer) } -> std::same_as<Status>;
};

// Every line read goes through `rule` (or past it, when it cannot change) and is written out or
// dropped as the rule says. Stops at the end of the input or the first failure of the reader,
// the rule's edits or the writer.
template <typename Rule>
Status RunLinePass(LineReader& reader, LineWriter& writer, Rule& rule) {
  using namespace line_pass_detail;
  std::string_view text;
  // The key the rule starts with is found beside the line stops, in the same pass over a block.
  reader.MarkNeedle(rule.Key());
  bool long_line = false;  // the pieces of a long line are going to the rule
  if constexpr (StreamsLongLines<Rule>) reader.HandOutPartsOf(rule.LongLinePart());
  for (;;) {
    const char* next_channel;
    if (Status s = CopyUnchangedLines(reader, writer, rule.Key(), rule.Watch(), next_channel);
        !s.ok()) {
      return s;
    }
    switch (reader.ReadLine(text)) {
      case LineReader::Result::Line:
        break;
      case LineReader::Result::Part:
        if constexpr (StreamsLongLines<Rule>) {
          long_line = true;
          if (Status s = rule.AddToLongLine(text, writer); !s.ok()) return s;
        }
        continue;
      case LineReader::Result::End:
        return Status::Ok();
      case LineReader::Result::Failed:
        return reader.status();
    }
    if constexpr (StreamsLongLines<Rule>) {
      if (long_line) {
        long_line = false;
        if (Status s = rule.EndLongLine(text, writer); !s.ok()) return s;
        continue;
      }
    }
    PassLine line(reader, writer, text, FirstChannel(text, next_channel));
    const LineAction action = rule.Apply(line);
    if (!line.status().ok()) return line.status();
    if (action == LineAction::Keep) {
      if (Status s = writer.WriteLine(line.text()); !s.ok()) return s;
    }
  }
}
