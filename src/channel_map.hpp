// The channel map: the user's table of old identifiers, new identifiers and new display names,
// read from a text file and checked whole before any guide is opened. It parses and looks up;
// it never reads a file or a guide itself.
//
// One mapping a line: OLD TAB NEW, or OLD TAB NEW TAB DISPLAY NAME. Lines end in LF or CR LF; an
// empty line or one whose first byte is '#' is skipped; bytes are taken as they stand, spaces
// included. The texts are plain text, not XML: the map keeps them escaped for where they go.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Why a map line is refused, with the 1-based number of the first bad line.
struct MapError {
  size_t line = 0;
  std::string reason;  // "no tab after the old id", "empty old id", ...
};

class ChannelMap {
 public:
  static constexpr size_t npos = SIZE_MAX;

  // Takes the whole text of a map file. False on the first bad line, described in `error`. A
  // UTF-8 byte-order mark at the very start, as some editors write, is not part of the first id.
  bool Parse(std::string text, MapError& error);

  size_t size() const { return entries_.size(); }

  // The mapping whose old id is exactly `id` (unescaped text), or npos.
  size_t Find(std::string_view id) const;

  // The new id escaped for an attribute value quoted with `quote` (' or ").
  std::string_view NewId(size_t mapping, char quote) const;
  // The new display name escaped for element text; empty when the mapping gives none.
  std::string_view DisplayName(size_t mapping) const { return Text(entries_[mapping].display); }

  // Notes that the guide has a channel element with this mapping's old id.
  void MarkSeen(size_t mapping) { seen_[mapping] = 1; }
  size_t SeenCount() const;

 private:
  struct Span {
    uint32_t at = 0, size = 0;  // in text_
  };
  struct Entry {
    Span old_id, new_double, new_single, display;
  };
  std::string_view Text(Span span) const { return std::string_view(text_).substr(span.at, span.size); }
  // A span of text_ for `text`: the same bytes where they already stand at `where`, else
  // appended.
  Span Keep(std::string_view text, Span where);
  static uint64_t Hash(std::string_view id);

  std::string text_;  // the map's bytes, then the escaped texts that differ from them
  std::vector<Entry> entries_;
  std::vector<uint8_t> seen_;
  std::vector<uint32_t> table_;  // open addressing: mapping index + 1, 0 for a free slot
};
