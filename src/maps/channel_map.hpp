// The channel map: the user's table of old identifiers, new identifiers and new display names,
// read from a text file and checked whole before any guide is opened. It parses and looks up;
// it never reads a file or a guide itself.
//
// One mapping a line: OLD TAB NEW, then perhaps TAB DISPLAY NAME, then perhaps TAB SHIFT ("+H",
// "-H", "+H:MM", "-H:MM"; the name may then be empty). The same old id on several lines, each
// with another new id, clones the channel. Lines end in LF or CR LF, and a CR anywhere else is
// an error; an empty line or one whose first byte is '#' is skipped; bytes
// are taken as they stand, spaces included. The texts are plain text, not XML: the map keeps them
// escaped for where they go.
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
  // The largest map the tool holds (some three million mappings): the map keeps its texts, and
  // their escaped forms, in 32-bit offsets.
  static constexpr size_t kLargestText = size_t{128} << 20;

  // Takes the whole text of a map file. False on the first bad line, described in `error`. A
  // UTF-8 byte-order mark at the very start, as some editors write, is not part of the first id.
  // Beside the text itself the map needs 24 bytes a mapping and 8 or fewer for its index.
  bool Parse(std::string text, MapError& error);

  size_t size() const { return entries_.size(); }

  // The first mapping (in map order) whose old id is exactly `id` (unescaped text), or npos;
  // Next gives the one after it with the same old id (its clones), or npos.
  size_t Find(std::string_view id) const;
  size_t Next(size_t mapping) const {
    return entries_[mapping].next == kNoNext ? npos : entries_[mapping].next;
  }
  // How many different old ids the map has.
  size_t OldIdCount() const;

  // The old id as the map gives it, and the mapping's time shift in minutes (0: none).
  std::string_view OldId(size_t mapping) const { return OldId(entries_[mapping]); }
  int Shift(size_t mapping) const { return entries_[mapping].shift; }

  // The new id as the map gives it, and the mapping's whole line without its line end.
  std::string_view RawNewId(size_t mapping) const { return RawNewId(entries_[mapping]); }
  std::string_view Line(size_t mapping) const;

  // Adds lines at the end of the map and parses it again; the mappings so far keep their
  // numbers. False, with the map as Parse leaves it, on a bad line.
  bool Add(std::string_view lines, MapError& error);

  // The new id escaped for an attribute value quoted with `quote` (' or ").
  std::string_view NewId(size_t mapping, char quote) const;
  // The new display name escaped for element text; empty when the mapping gives none.
  std::string_view DisplayName(size_t mapping) const;

 private:
  struct Span {
    uint32_t at = 0, size = 0;  // in text_
  };
  // A mapping as its line in the map holds it: OLD at `at`, then TAB NEW, then TAB NAME.
  struct Entry {
    uint32_t at = 0, old_size = 0, new_size = 0;
    uint32_t display_size = 0;  // kEscaped set: the mapping has entries in escaped_
    int16_t shift = 0;          // minutes
    uint32_t next = 0;          // the next mapping of the same old id, or kNoNext
  };
  static constexpr uint32_t kNoNext = UINT32_MAX;
  static constexpr uint32_t kEscaped = 0x80000000u;
  // The texts of a mapping that escaping changes; most mappings have none.
  struct Escaped {
    uint32_t mapping = 0;
    Span new_double, new_single, display;
  };

  std::string_view Text(uint32_t at, uint32_t size) const {
    return std::string_view(text_).substr(at, size);
  }
  std::string_view OldId(const Entry& e) const { return Text(e.at, e.old_size); }
  std::string_view RawNewId(const Entry& e) const {
    return Text(e.at + e.old_size + 1, e.new_size);
  }
  std::string_view RawDisplay(const Entry& e) const {
    const uint32_t size = e.display_size & ~kEscaped;
    return size == 0 ? std::string_view() : Text(e.at + e.old_size + 1 + e.new_size + 1, size);
  }
  const Escaped& EscapedOf(size_t mapping) const;
  Span Append(const std::string& text);
  // The 1-based line of the map that byte `at` of text_ stands on.
  size_t LineOf(size_t at) const;
  static uint64_t Hash(std::string_view id);

  std::string text_;     // the map's bytes, then the escaped texts that differ from them
  size_t map_size_ = 0;  // how much of text_ is the map's own
  std::vector<Entry> entries_;
  std::vector<Escaped> escaped_;  // by mapping, in order
  std::vector<uint32_t> table_;   // open addressing: mapping index + 1, 0 for a free slot
};
