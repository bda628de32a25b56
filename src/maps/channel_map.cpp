#include "maps/channel_map.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "maps/time_shift.hpp"
#include "xmltv/xml_text.hpp"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

uint64_t ChannelMap::Hash(std::string_view id) {
  // Eight bytes at a step (a byte-at-a-time hash cost a tenth of a whole map run), and here,
  // where the lookup inlines it: the map pass asks once per programme, and a call to the
  // library's hash cost more than the hashing. The mix at the end spreads every byte into the
  // low bits, which pick the slot.
  constexpr uint64_t kOdd = 0x9E3779B97F4A7C15;
  uint64_t h = id.size() * kOdd;
  size_t i = 0;
  for (; i + 8 <= id.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, id.data() + i, 8);
    h = std::rotl((h ^ word) * kOdd, 29);
  }
  uint64_t tail = 0;
  for (size_t k = 0; i + k < id.size(); ++k) {
    tail |= uint64_t{static_cast<unsigned char>(id[i + k])} << (8 * k);
  }
  h = (h ^ tail) * kOdd;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCD;
  h ^= h >> 33;
  return h;
}

namespace {

// Two ids the same, compared eight bytes at a step: a call to memcmp cost more, once per
// programme.
bool SameId(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  for (; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

ChannelMap::Span ChannelMap::Append(const std::string& text) {
  const Span span{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(text.size())};
  text_ += text;
  return span;
}

size_t ChannelMap::LineOf(size_t at) const {
  return 1 + static_cast<size_t>(std::count(text_.begin(), text_.begin() + at, '\n'));
}

std::string_view ChannelMap::Line(size_t mapping) const {
  const std::string_view text = std::string_view(text_).substr(0, map_size_);
  const size_t at = entries_[mapping].at;
  size_t end = text.find('\n', at);
  if (end == std::string_view::npos) end = text.size();
  if (end > at && text[end - 1] == '\r') --end;
  return text.substr(at, end - at);
}

bool ChannelMap::Add(std::string_view lines, MapError& error) {
  std::string text = text_.substr(0, map_size_);
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += lines;
  return Parse(std::move(text), error);
}

bool ChannelMap::Parse(std::string text, MapError& error) {
  text_ = std::move(text);
  map_size_ = text_.size();
  entries_.clear();
  escaped_.clear();
  entries_.reserve(static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1);
  const size_t start = std::string_view(text_).starts_with(kByteOrderMark) ? 3 : 0;
  size_t line_number = 0;
  for (size_t begin = start; begin < map_size_;) {
    ++line_number;
    size_t end = text_.find('\n', begin);
    const size_t next = end == std::string::npos ? map_size_ : end + 1;
    if (end == std::string::npos) end = map_size_;
    if (end > begin && text_[end - 1] == '\r') --end;
    const std::string_view line = std::string_view(text_).substr(begin, end - begin);
    const uint32_t at = static_cast<uint32_t>(begin);
    begin = next;
    auto fail = [&](std::string reason) {
      error = {line_number, std::move(reason)};
      return false;
    };
    // A CR anywhere else than before the line's end would become part of an id; a map whose
    // lines end in CR alone would be one long line. Comments too, for that reason.
    if (line.find('\r') != std::string_view::npos) {
      return fail("carriage return inside a field");
    }
    if (line.empty() || line[0] == '#') continue;

    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return fail("no tab after the old id");
    if (tab == 0) return fail("empty old id");
    const size_t second_tab = line.find('\t', tab + 1);
    const size_t new_end = second_tab == std::string_view::npos ? line.size() : second_tab;
    if (new_end == tab + 1) return fail("empty new id");
    const size_t third_tab =
        second_tab == std::string_view::npos ? second_tab : line.find('\t', second_tab + 1);
    if (third_tab != std::string_view::npos &&
        line.find('\t', third_tab + 1) != std::string_view::npos) {
      return fail("too many fields");
    }
    const size_t display_end = third_tab == std::string_view::npos ? line.size() : third_tab;
    const size_t display_size =
        second_tab == std::string_view::npos ? 0 : display_end - second_tab - 1;
    int shift = 0;
    if (third_tab != std::string_view::npos && !ParseTimeShift(line.substr(third_tab + 1), shift)) {
      return fail("bad time shift");
    }
    entries_.push_back({at, static_cast<uint32_t>(tab), static_cast<uint32_t>(new_end - tab - 1),
                        static_cast<uint32_t>(display_size), static_cast<int16_t>(shift), kNoNext});
  }

  // The escaped texts, where they differ from what the map says, go after the map's bytes.
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (RawNewId(e).find_first_of("&<\"'") == std::string_view::npos &&
        RawDisplay(e).find_first_of("&<>") == std::string_view::npos) {
      continue;  // nothing to escape, as in most maps
    }
    const std::string new_double = EscapeAttribute(RawNewId(e), '"');
    const std::string new_single = EscapeAttribute(RawNewId(e), '\'');
    const std::string display = EscapeText(RawDisplay(e));
    if (new_double == RawNewId(e) && new_single == RawNewId(e) && display == RawDisplay(e)) {
      continue;
    }
    escaped_.push_back(
        {static_cast<uint32_t>(i), Append(new_double), Append(new_single), Append(display)});
    e.display_size |= kEscaped;
  }

  size_t capacity = 16;
  while (capacity < entries_.size() * 2) capacity *= 2;
  table_.assign(capacity, 0);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view id = OldId(entries_[i]);
    for (size_t slot = Hash(id) & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
      if (table_[slot] == 0) {
        table_[slot] = static_cast<uint32_t>(i + 1);
        break;
      }
      const size_t first = table_[slot] - 1;
      if (OldId(entries_[first]) != id) continue;
      // The same old id again: a clone, at the end of that id's chain; the same mapping twice
      // is a mistake.
      size_t last = first;
      for (size_t at = first; at != kNoNext; at = entries_[at].next) {
        if (RawNewId(entries_[at]) == RawNewId(entries_[i])) {
          error = {LineOf(entries_[i].at),
                   "same mapping as line " + std::to_string(LineOf(entries_[at].at))};
          return false;
        }
        last = at;
      }
      entries_[last].next = static_cast<uint32_t>(i);
      break;
    }
  }
  return true;
}

size_t ChannelMap::OldIdCount() const {
  return static_cast<size_t>(
      std::count_if(table_.begin(), table_.end(), [](uint32_t slot) { return slot != 0; }));
}

size_t ChannelMap::Find(std::string_view id) const {
  if (table_.empty()) return npos;
  const size_t mask = table_.size() - 1;
  for (size_t slot = Hash(id) & mask; table_[slot] != 0; slot = (slot + 1) & mask) {
    const size_t i = table_[slot] - 1;
    if (SameId(OldId(entries_[i]), id)) return i;
  }
  return npos;
}

const ChannelMap::Escaped& ChannelMap::EscapedOf(size_t mapping) const {
  return *std::lower_bound(escaped_.begin(), escaped_.end(), mapping,
                           [](const Escaped& e, size_t wanted) { return e.mapping < wanted; });
}

std::string_view ChannelMap::NewId(size_t mapping, char quote) const {
  const Entry& e = entries_[mapping];
  if ((e.display_size & kEscaped) == 0) return RawNewId(e);
  const Escaped& escaped = EscapedOf(mapping);
  const Span span = quote == '\'' ? escaped.new_single : escaped.new_double;
  return Text(span.at, span.size);
}

std::string_view ChannelMap::DisplayName(size_t mapping) const {
  const Entry& e = entries_[mapping];
  if ((e.display_size & kEscaped) == 0) return RawDisplay(e);
  const Span span = EscapedOf(mapping).display;
  return Text(span.at, span.size);
}
