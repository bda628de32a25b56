/*
 * Parses the map text into entries that are spans of one buffer, adds the escaped forms behind the
 * map's own bytes, then indexes the old ids in a hash table with linear probing. Spans are
 * offsets, not pointers, so they stay good when the buffer grows. Lookups and seen marks rely on a
 * Parse that returned true, since the table and the marks are set up last.
 */
#include "channel_map.hpp"

#include <algorithm>

#include "xml_text.hpp"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

uint64_t ChannelMap::Hash(std::string_view id) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a, then a final mix for the low bits
  // Bytes go in as unsigned, so that those from 0x80 up are not sign-extended into the high bits
  // of the hash.
  for (const char c : id) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h ^ (h >> 29);
}

ChannelMap::Span ChannelMap::Keep(std::string_view text, Span where) {
  if (Text(where) == text) return where;
  const Span span{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(text.size())};
  text_ += text;
  return span;
}

bool ChannelMap::Parse(std::string text, MapError& error) {
  text_ = std::move(text);
  entries_.clear();
  const size_t start = std::string_view(text_).starts_with(kByteOrderMark) ? 3 : 0;
  const size_t end_of_map = text_.size();
  // Where each mapping's old id was first seen, by line, for the duplicate message.
  std::vector<size_t> lines;
  size_t line_number = 0;
  for (size_t begin = start; begin < end_of_map;) {
    ++line_number;
    size_t end = text_.find('\n', begin);
    const size_t next = end == std::string::npos ? end_of_map : end + 1;
    if (end == std::string::npos) end = end_of_map;
    if (end > begin && text_[end - 1] == '\r') --end;
    const std::string_view line = std::string_view(text_).substr(begin, end - begin);
    const uint32_t at = static_cast<uint32_t>(begin);
    // This must come before the skip below, or an empty line or a comment would be read again
    // forever.
    begin = next;
    if (line.empty() || line[0] == '#') continue;

    const size_t tab = line.find('\t');
    auto fail = [&](std::string reason) {
      error = {line_number, std::move(reason)};
      return false;
    };
    if (tab == std::string_view::npos) return fail("no tab after the old id");
    if (tab == 0) return fail("empty old id");
    const size_t second_tab = line.find('\t', tab + 1);
    // For "old TAB new TAB Name", tab is 3 and second_tab and new_end are 7: the new id is 7 - 3 -
    // 1 = 3 bytes at offset 4, the display name 12 - 7 - 1 = 4 bytes at offset 8.
    const size_t new_end = second_tab == std::string_view::npos ? line.size() : second_tab;
    if (new_end == tab + 1) return fail("empty new id");
    if (second_tab != std::string_view::npos &&
        line.find('\t', second_tab + 1) != std::string_view::npos) {
      return fail("too many fields");
    }
    const Span old_id{at, static_cast<uint32_t>(tab)};
    const Span new_id{static_cast<uint32_t>(at + tab + 1), static_cast<uint32_t>(new_end - tab - 1)};
    Span display{};
    if (second_tab != std::string_view::npos) {
      display = {static_cast<uint32_t>(at + second_tab + 1),
                 static_cast<uint32_t>(line.size() - second_tab - 1)};
    }
    entries_.push_back({old_id, new_id, new_id, display});
    lines.push_back(line_number);
  }

  // The escaped texts, where they differ from what the map says, go after the map's bytes.
  for (Entry& e : entries_) {
    // Both quoted forms start out as the raw new id, so each is escaped from the plain text and
    // never from the other's result. The old id stays unescaped, as Find compares it with plain
    // text.
    e.new_double = Keep(EscapeAttribute(Text(e.new_double), '"'), e.new_double);
    e.new_single = Keep(EscapeAttribute(Text(e.new_single), '\''), e.new_single);
    e.display = Keep(EscapeText(Text(e.display)), e.display);
  }

  size_t capacity = 16;
  while (capacity < entries_.size() * 2) capacity *= 2;
  // At least half the slots stay free, which is what ends a probe for an unknown id: 8 entries get
  // 16 slots, 9 get 32. The size is a power of two so that the mask can wrap the slot number.
  table_.assign(capacity, 0);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view id = Text(entries_[i].old_id);
    for (size_t slot = Hash(id) & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
      if (table_[slot] == 0) {
        table_[slot] = static_cast<uint32_t>(i + 1);
        break;
      }
      const size_t other = table_[slot] - 1;
      if (Text(entries_[other].old_id) == id) {
        error = {lines[i], "old id already mapped on line " + std::to_string(lines[other])};
        return false;
      }
    }
  }
  seen_.assign(entries_.size(), 0);
  return true;
}

size_t ChannelMap::Find(std::string_view id) const {
  // Before any Parse there is no table, and the mask below would wrap round to the largest size_t.
  if (table_.empty()) return npos;
  const size_t mask = table_.size() - 1;
  for (size_t slot = Hash(id) & mask; table_[slot] != 0; slot = (slot + 1) & mask) {
    const size_t i = table_[slot] - 1;
    if (Text(entries_[i].old_id) == id) return i;
  }
  return npos;
}

std::string_view ChannelMap::NewId(size_t mapping, char quote) const {
  return Text(quote == '\'' ? entries_[mapping].new_single : entries_[mapping].new_double);
}

size_t ChannelMap::SeenCount() const {
  // Marks are 0 or 1, so a mapping marked several times counts once.
  return static_cast<size_t>(std::count(seen_.begin(), seen_.end(), 1));
}
