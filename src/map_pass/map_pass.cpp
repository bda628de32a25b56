#include "map_pass/map_pass.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "maps/time_shift.hpp"
#include "streams/byte_search.hpp"
#include "xmltv/child_drop.hpp"
#include "xmltv/whole_children.hpp"
#include "xmltv/xml_tag.hpp"
#include "xmltv/xml_text.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether `tail`, the last bytes of a guide, ends with the root element's end tag "</tv>", with
// perhaps blanks, comments and processing instructions after it.
bool EndsAfterRoot(std::string_view tail) {
  for (;;) {
    while (!tail.empty() && IsSpace(tail.back())) tail.remove_suffix(1);
    const bool comment = tail.ends_with("-->"), instruction = tail.ends_with("?>");
    if (!comment && !instruction) break;
    const size_t open = tail.rfind(comment ? "<!--" : "<?");
    if (open == npos) return false;
    tail = tail.substr(0, open);
  }
  if (!tail.ends_with(">")) return false;
  tail.remove_suffix(1);
  while (!tail.empty() && IsSpace(tail.back())) tail.remove_suffix(1);
  return tail.ends_with("</tv");
}
// How many of the last bytes of the text a pass keeps: longer than a comment or two after the
// root's end tag, as guides have them.
constexpr size_t kTail = 512;
// Text is read in blocks of this size.
constexpr size_t kBlock = kTextBlock;
// An element held longer than kLongestElement (one whose end tag is missing) is let go: written
// once, renamed by its first map line, and the rest of it passes as other text does. A programme
// held for its children alone goes through a stream that leaves them out past this size.
constexpr size_t kLongestHeldForDrops = size_t{1} << 20;

// What may matter to the pass: comments and their kin, channel ids and references (and the
// end of a channel), the end of a programme and display names; each has the bit below, by which
// NextTag says which it wants.
constexpr std::string_view kMarks[] = {"<!", "<?", "channel", "</programme", "display-name"};
enum : unsigned { kBang = 1, kQuery = 2, kChannel = 4, kProgrammeEnd = 8, kDisplayName = 16 };
// What the marking looks for: a prefix of each mark, whose first and last bytes stand together
// rarely elsewhere. The whole marks' own first and last bytes do not: "</sub-title" matches
// "</programme" there, and text has many a 'd' with an 'e' eleven bytes on.
constexpr std::string_view kProbes[] = {"<!", "<?", "channel", "</p", "display-"};
static_assert([] {
  for (size_t i = 0; i < std::size(kMarks); ++i) {
    if (!kMarks[i].starts_with(kProbes[i])) return false;
  }
  return std::size(kMarks) == std::size(kProbes);
}());
constexpr size_t kLongestMark = [] {
  size_t longest = 0;
  for (std::string_view mark : kMarks) longest = std::max(longest, mark.size());
  return longest;
}();

// Which of kMarks, as its bit, begins at text[at], or 0. By the first byte, then a compare of a
// fixed length, which compiles to a few loads: the pass asks this at every mark.
unsigned MarkAt(std::string_view text, size_t at) {
  static_assert(kMarks[0] == "<!" && kMarks[1] == "<?" && kMarks[3].starts_with("</"));
  const std::string_view rest = text.substr(at);
  switch (rest[0]) {
    case '<':
      if (rest.size() < 2) return 0;
      if (rest[1] == '!') return kBang;
      if (rest[1] == '?') return kQuery;
      return rest.starts_with(kMarks[3]) ? unsigned{kProgrammeEnd} : 0u;
    case 'c':
      return rest.starts_with(kMarks[2]) ? unsigned{kChannel} : 0u;
    case 'd':
      return rest.starts_with(kMarks[4]) ? unsigned{kDisplayName} : 0u;
    default:
      return 0;
  }
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Whether the text opens the root element of a guide, `<tv>`, before anything else does.
bool OpensRoot(std::string_view head) {
  for (size_t at = head.find("<tv"); at != npos; at = head.find("<tv", at + 1)) {
    if (at + 3 < head.size() && (IsSpace(head[at + 3]) || head[at + 3] == '>')) return true;
  }
  return false;
}

// The guide the text of which was cut short, as a reader takes it: the root's child it ended in
// (the writer holds what it wrote from the last line that begins with a child) taken back, the
// root closed.
// False when there was nothing to take back: no child was met, or the one it ended in was too
// long to hold (LineWriter::kMostHeld), and went out as it stood.
bool CloseCutGuide(LineWriter& out) {
  if (!out.Holding()) return false;
  const WholeEnd end = WholeChildrenEnd(out.Held());
  out.TakeBack(end.keep);
  if (!out.EndsLine()) out.WriteText("\r\n");
  if (!end.root_closed) out.WriteText("</tv>\r\n");
  return true;
}

}  // namespace

// The text seen and not yet let go: bytes [0, size) at `data`, with a bit for each byte where
// one of kMarks may begin (MarkCandidates), so the pass reads its text once for all it looks
// for. The bytes past the text are zero, as the marking reads a little past. The text lies in a
// buffer of the window's own that grows as needed, or, from a source that lends its blocks, in
// the block lent last, with what was kept of the text before copied into the room in front of
// it: then the block's bytes are not copied at all.
struct MapPass::Window {
  static constexpr size_t kPadding = 128;
  static_assert(ByteSource::kLentPadding >= kPadding);
  char* data = nullptr;
  size_t size = 0;
  std::unique_ptr<char[]> own;
  size_t capacity = 0;  // of own
  std::vector<uint64_t> marks;
  size_t marked = 0;  // the marks before this are final

  std::string_view view() const { return std::string_view(data, size); }
  bool Owned() const { return data == own.get(); }
  // The text in the window's own buffer, with room for `wanted` bytes more after it.
  char* Room(size_t wanted) {
    if (!Owned() || capacity - size < wanted) {
      const size_t grown = std::max(Owned() ? capacity * 2 : capacity, size + wanted);
      if (grown > capacity) {
        std::unique_ptr<char[]> more(new char[grown + kPadding]);
        if (size > 0) std::memcpy(more.get(), data, size);
        own = std::move(more);
        capacity = grown;
      } else if (size > 0) {
        std::memcpy(own.get(), data, size);  // from a lent block
      }
      data = own.get();
    }
    marks.resize(std::max(marks.size(), capacity / 64 + 2));
    return data + size;
  }
  void Grew(size_t count) {
    size += count;
    Mark();
  }
  void Drop(size_t count) {
    if (Owned()) {
      std::memmove(data, data + count, size - count);
    } else {
      data += count;
    }
    size -= count;
    marked = 0;
    Mark();
  }
  // The text, which must lie in the window's own buffer and fit the room before the block, goes
  // in front of a block just lent: the window then holds both.
  void Borrow(char* bytes, size_t got) {
    const size_t kept = size;
    if (kept > 0) std::memcpy(bytes - kept, data, kept);
    data = bytes - kept;
    size += got;
    marks.resize(std::max(marks.size(), size / 64 + 3));
    marked = 0;
    Mark();
  }
  // Marks what came since the last time; a mark near the end may yet change with what comes.
  void Mark() {
    std::memset(data + size, 0, kPadding);
    MarkCandidates(data, marked / 64 * 64, size, kProbes, std::size(kProbes), marks.data());
    marked = size > kLongestMark ? size - kLongestMark : 0;
  }
  // The first mark at or after `from`, or size.
  size_t NextMark(size_t from) const {
    return from >= size ? size : std::min(NextStop(marks.data(), size, from), size);
  }
};

size_t MapCounts::SeenCount() const {
  return static_cast<size_t>(std::count(seen.begin(), seen.end(), 1));
}

void MapCounts::Add(const MapCounts& later) {
  if (seen.size() < later.seen.size()) seen.resize(later.seen.size(), 0);
  for (size_t m = 0; m < later.seen.size(); ++m) seen[m] |= later.seen[m];
  left_out_channels += later.left_out_channels;
  left_out_programmes += later.left_out_programmes;
  unshifted_times += later.unshifted_times;
  bad_times += later.bad_times;
  end_mark = end_mark || later.end_mark;
  cut_short = cut_short || later.cut_short;
  opened_root = opened_root || later.opened_root;
  cut_left_out = cut_left_out || later.cut_left_out;
  met_element = met_element || later.met_element;
  late_channels += later.late_channels;
  late_left_out_programmes += later.late_left_out_programmes;
  outside_window += later.outside_window;
  dropped_children += later.dropped_children;
  repairs.Add(later.repairs);
}

MapPass::MapPass(const ChannelMap& map, bool only_mapped, const ProgrammeRules& rules)
    : map_(&map),
      only_mapped_(only_mapped),
      rules_(rules),
      leaves_out_(only_mapped || rules.windowed),
      repair_(rules.utf8, rules.write_out_declared),
      window_(new Window) {}

const ProgrammeRules& MapPass::NoRules() {
  static const ProgrammeRules none;
  return none;
}

MapPass::~MapPass() = default;

size_t MapPass::Lookup(std::string_view value) const {
  return FindByte(value, 0, '&') == npos ? map_->Find(value) : map_->Find(UnescapeXml(value));
}

size_t MapPass::NextTag() {
  const std::string_view text = window_->view();
  // Ends of programmes matter only within one, display names only within a channel held whole,
  // and nothing within a programme left out but its end and comments.
  unsigned wanted = kBang | kQuery;
  if ((hold_ != Hold::Drop && hold_ != Hold::Streamed) || !hold_programme_) wanted |= kChannel;
  if (hold_ != Hold::None && hold_programme_) wanted |= kProgrammeEnd;
  if (hold_ == Hold::Element && !hold_programme_) wanted |= kDisplayName;
  for (size_t from = std::max(scan_, skip_);;) {
    const size_t pos = window_->NextMark(from);
    if (pos == text.size()) return npos;
    if ((MarkAt(text, pos) & wanted) == 0) {
      from = pos + 1;
      continue;
    }
    mark_ = npos;
    if (text[pos] == '<') return pos;
    // The tag it stands in begins at the '<' before it, if one comes after what was handled
    // (and the tag reaches it: PassOn tells).
    const size_t lt = pos > scan_ ? FindLastByte(text, scan_, pos, '<') : npos;
    mark_ = pos;
    if (lt != npos) return lt;
    skip_ = from = pos + 1;  // in text
  }
}

bool MapPass::More() {
  if (at_end_ || !status_.ok()) return false;
  // A programme held for its children to be left out, longer than is worth holding, one copy of
  // it: what is held goes out with its edits, and the rest as it comes, both through a stream
  // that leaves the children out.
  if (hold_ == Hold::Element && hold_programme_ && !rules_.drops.empty() && !partly_kept_ &&
      (hold_mapping_ == ChannelMap::npos || map_->Next(hold_mapping_) == ChannelMap::npos) &&
      scan_ - hold_start_ > kLongestHeldForDrops) {
    const std::string_view part = window_->view().substr(hold_start_, scan_ - hold_start_);
    edits_.erase(std::remove_if(edits_.begin(), edits_.end(),
                                [&](const Edit& e) { return e.end > part.size(); }),
                 edits_.end());
    copy_.clear();
    WriteEdited(part, hold_mapping_, &copy_);
    dropper_ = std::make_unique<ChildDropStream>(rules_.drops);
    dropper_->Write(copy_, [this](std::string_view kept) { Put(kept); });
    hold_ = Hold::Streamed;
    emit_ = scan_;
  }
  if (hold_ == Hold::Element && scan_ - hold_start_ > kLongestElement) {
    const std::string_view part = window_->view().substr(hold_start_, scan_ - hold_start_);
    edits_.erase(std::remove_if(edits_.begin(), edits_.end(),
                                [&](const Edit& e) { return e.end > part.size(); }),
                 edits_.end());
    WriteCopy(part, hold_mapping_);
    hold_ = Hold::None;
    emit_ = scan_;
  }
  // What cannot change any more goes out, and the window lets go of it. Leaving elements out,
  // the blanks at the end stay: the line they begin may hold nothing but left-out elements, and
  // then they go with it.
  if (hold_ == Hold::None || hold_ == Hold::Streamed) {
    size_t to = scan_;
    if (leaves_out_) {
      const std::string_view text = window_->view();
      while (to > emit_ && scan_ - to < kLongestTag && IsBlank(text[to - 1])) --to;
    }
    Flush(to);
  }
  if (hold_ == Hold::Drop) emit_ = scan_;
  size_t keep = std::min(emit_, scan_);
  if (hold_ == Hold::Element) keep = std::min(keep, hold_start_);
  if (keep > 0) {
    // Whether what the window lets go of ends a line or blanks after one, and those blanks, for
    // BeginHold.
    const std::string_view dropped = window_->view().substr(0, keep);
    size_t i = dropped.size();
    while (i > 0 && IsBlank(dropped[i - 1])) --i;
    if (i > 0) {
      line_blank_before_ = dropped[i - 1] == '\n';
      blanks_before_.clear();
    }
    if (line_blank_before_) blanks_before_.append(dropped.substr(i));
    if (blanks_before_.size() > kLongestTag) line_blank_before_ = false;
    window_->Drop(keep);
    scan_ -= keep;
    emit_ -= keep;
    if (hold_ == Hold::Element) hold_start_ -= keep;
    skip_ = skip_ > keep ? skip_ - keep : 0;
  }
  size_t got = 0;
  if (text_->Lends()) {
    // What the window keeps goes to its own buffer first: the block it lies in goes back now.
    window_->Room(0);
    char* lent = nullptr;
    status_ = text_->Lend(lent, got);
    if (!status_.ok() || got == 0) {
      at_end_ = last_ || !status_.ok();
      return false;
    }
    // The text kept is copied twice to go in front: only while it is no longer than the room
    // and the block, so the copies never cost more than the bytes lent.
    KeepTail(std::string_view(lent, got));
    if (window_->size <= std::min(ByteSource::kLentHeadroom, got)) {
      window_->Borrow(lent, got);
    } else {  // an element held longer: the block is copied after it
      std::memcpy(window_->Room(got), lent, got);
      window_->Grew(got);
    }
    return true;
  }
  char* room = window_->Room(kBlock);
  status_ = text_->Read(room, kBlock, got);
  if (!status_.ok() || got == 0) {
    at_end_ = last_ || !status_.ok();
    return false;
  }
  KeepTail(std::string_view(room, got));
  window_->Grew(got);
  return true;
}

void MapPass::KeepTail(std::string_view block) {
  // The first bytes, to see whether the root element was opened, should the text be cut short.
  constexpr size_t kHead = 64 * 1024;
  if (head_.size() < kHead && !counts_.opened_root) {
    head_.append(block.substr(0, kHead - head_.size()));
    counts_.opened_root = OpensRoot(head_);
  }
  if (block.size() >= kTail) {
    tail_.assign(block.substr(block.size() - kTail));
    return;
  }
  tail_.append(block);
  if (tail_.size() > kTail) tail_.erase(0, tail_.size() - kTail);
}

void MapPass::Put(std::string_view bytes) {
  if (bytes.empty()) return;
  if (line_pending_) {
    // The line of a left-out element: its blanks are held until kept text or its end decides.
    size_t i = 0;
    for (; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (IsBlank(c) || c == '\r') {
        held_ += c;
        continue;
      }
      if (c == '\n') {  // nothing but left-out elements and blanks: the line goes
        held_.clear();
        line_pending_ = false;
        line_clean_ = true;
        ++i;
        break;
      }
      // Kept text: only the left-out bytes go.
      held_.erase(std::remove(held_.begin(), held_.end(), '\r'), held_.end());
      Emit(held_);
      held_.clear();
      line_pending_ = false;
      break;
    }
    bytes.remove_prefix(i);
    if (bytes.empty()) return;
  }
  Emit(bytes);
  ends_line_ = bytes.back() == '\n';
  if (!leaves_out_) return;
  // Whether the line as written so far is blanks only, from the end of what was written.
  size_t i = bytes.size();
  while (i > 0 && (IsBlank(bytes[i - 1]) || bytes[i - 1] == '\r')) --i;
  if (i == 0) return;  // blanks only: as clean as before
  line_clean_ = bytes[i - 1] == '\n';
}

void MapPass::Emit(std::string_view bytes) {
  if (rules_.repair) {
    repair_.Write(bytes, *out_);
  } else {
    out_->WriteText(bytes);
  }
}

void MapPass::Splice(size_t begin, size_t end, std::string_view with) {
  Flush(begin);
  Put(with);
  emit_ = end;
}

void MapPass::Flush(size_t to) {
  if (to > emit_) {
    const std::string_view bytes = window_->view().substr(emit_, to - emit_);
    if (dropper_) {
      dropper_->Write(bytes, [this](std::string_view kept) { Put(kept); });
    } else {
      Put(bytes);
    }
  }
  emit_ = std::max(emit_, to);
}

void MapPass::BeginHold(size_t at, size_t mapping, bool programme) {
  // An element that starts its line: the copies stand on lines of their own, each indented so.
  const std::string_view text = window_->view();
  size_t line = at;
  while (line > 0 && IsBlank(text[line - 1])) --line;
  own_line_ = line == 0 ? line_blank_before_ : text[line - 1] == '\n';
  indent_.assign(line == 0 && own_line_ ? blanks_before_ : std::string());
  indent_.append(text.substr(line, at - line));
  Flush(at);
  hold_ = Hold::Element;
  hold_programme_ = programme;
  hold_start_ = at;
  hold_mapping_ = mapping;
  edits_.clear();
  name_seen_ = false;
  name_open_ = SIZE_MAX;
}

void MapPass::WriteCopy(std::string_view element, size_t mapping) {
  if (!hold_programme_ || rules_.drops.empty()) return WriteEdited(element, mapping, nullptr);
  // An element without edits is its own copy.
  std::string_view copy = element;
  if (!edits_.empty()) {
    copy_.clear();
    WriteEdited(element, mapping, &copy_);
    copy = copy_;
  }
  Dropped(DropChildren(copy, rules_.drops, [this](std::string_view kept) { Put(kept); }));
}

void MapPass::WriteEdited(std::string_view element, size_t mapping, std::string* into) {
  const auto put = [&](std::string_view bytes) {
    if (into != nullptr) {
      into->append(bytes);
    } else {
      Put(bytes);
    }
  };
  size_t at = 0;
  for (const Edit& e : edits_) {  // in order, none inside another
    put(element.substr(at, e.begin - at));
    const std::string_view original = element.substr(e.begin, e.end - e.begin);
    switch (e.kind) {
      case Edit::Id:
        put(map_->NewId(mapping, e.quote));
        break;
      case Edit::Ref:
        put(map_->NewId(e.mapping, e.quote));
        break;
      case Edit::Start:
      case Edit::Stop:
        put(map_->Shift(mapping) != 0 && ShiftedTime(original, mapping) ? scratch_ : original);
        break;
      case Edit::Name:
        put(map_->DisplayName(mapping).empty() ? original : map_->DisplayName(mapping));
        break;
    }
    at = e.end;
  }
  put(element.substr(at));
}

void MapPass::EndHold(size_t end) {
  // A line end right after the element: the copies are on lines of their own. Reading on may
  // move the window, so the end is kept relative to the element.
  const size_t length = end - hold_start_;
  while (window_->size < hold_start_ + length + 2 && More()) {
  }
  end = hold_start_ + length;
  const std::string_view text = window_->view();
  const bool line_after = text.substr(end, 2) == "\r\n";
  const std::string_view element = text.substr(hold_start_, end - hold_start_);
  const std::string separator = own_line_ && line_after ? "\r\n" + indent_ : "";
  // Each copy, but those the window leaves out; an element held for the rules alone, once.
  bool first = true;
  size_t copy = 0;
  for (size_t m = hold_mapping_;; m = map_->Next(m), ++copy) {
    if (partly_kept_ && !kept_[copy]) {
      ++counts_.outside_window;
    } else {
      if (!first) Put(separator);
      first = false;
      WriteCopy(element, m);
    }
    if (m == ChannelMap::npos || map_->Next(m) == ChannelMap::npos) break;
  }
  partly_kept_ = false;
  hold_ = Hold::None;
  emit_ = end;
  scan_ = end;
}

void MapPass::BeginDrop(size_t at, bool programme, size_t& count, size_t by) {
  // The bytes before it: what ends an earlier line is written; what stands before it on its own
  // line is held if it is blanks on a line of nothing else.
  const std::string_view text = window_->view();
  const std::string_view before = text.substr(emit_, at - emit_);
  const size_t line_end = before.rfind('\n');
  if (line_end != npos) {
    Put(before.substr(0, line_end + 1));
    emit_ += line_end + 1;
  }
  const std::string_view rest = text.substr(emit_, at - emit_);
  const bool blank = std::all_of(rest.begin(), rest.end(), IsBlank);
  if (line_clean_ && blank) {
    if (!line_pending_) held_.clear();
    for (const char c : rest) held_ += c;  // a few blanks: a call to copy them cost more
    line_pending_ = true;
  } else {
    Put(rest);
  }
  emit_ = at;
  hold_ = Hold::Drop;
  hold_programme_ = programme;
  count += by;
}

size_t MapPass::KeptCopies(const Tag& tag, size_t mapping) {
  const std::string_view text = window_->view();
  const auto value = [&](std::string_view name) {
    const Tag::Attribute* a = tag.Find(name);
    return a == nullptr ? std::string_view() : text.substr(a->begin, a->end - a->begin);
  };
  const std::string_view start = value("start"), stop = value("stop");
  kept_.clear();
  size_t kept = 0;
  for (size_t m = mapping;; m = map_->Next(m)) {
    const int shift = m == ChannelMap::npos ? 0 : map_->Shift(m);
    kept_.push_back(InWindow(rules_, start, stop, shift, &days_) ? 1 : 0);
    kept += kept_.back();
    if (m == ChannelMap::npos || map_->Next(m) == ChannelMap::npos) break;
  }
  return kept;
}

size_t MapPass::RefOf(const Tag::Attribute& a) const {
  if (a.name != "channel") return ChannelMap::npos;
  return Lookup(window_->view().substr(a.begin, a.end - a.begin));
}

template <typename Found>
void MapPass::ChannelRefs(const Tag& tag, Found found) const {
  for (const Tag::Attribute& a : tag.attributes) {
    if (const size_t ref = RefOf(a); ref != ChannelMap::npos) found(a, ref);
  }
}

bool MapPass::ShiftedTime(std::string_view time, size_t mapping) {
  if (ShiftTime(time, map_->Shift(mapping), scratch_)) return true;
  ++(IsShortTime(time) ? counts_.unshifted_times : counts_.bad_times);
  return false;
}

void MapPass::Handle(const Tag& tag) {
  const size_t at = scan_;
  scan_ = tag.end;
  switch (hold_) {
    case Hold::None:
      return HandleOutside(tag, at);
    case Hold::Element:
      return HandleHeld(tag, at);
    case Hold::Drop:
      return HandleLeftOut(tag);
    case Hold::Streamed:
      if (tag.kind == Tag::End && tag.name == "programme") {
        Flush(tag.end);
        dropper_->Finish([this](std::string_view kept) { Put(kept); });
        Dropped(dropper_->dropped());
        dropper_.reset();
        hold_ = Hold::None;
      }
      return;
  }
}

void MapPass::HandleOutside(const Tag& tag, size_t at) {
  const bool opens = tag.kind == Tag::Start || tag.kind == Tag::Empty;
  if (opens && (tag.name == "channel" || tag.name == "programme")) {
    counts_.met_element = true;
    const bool programme = tag.name == "programme";
    const Tag::Attribute* id = tag.Find(programme ? "channel" : "id");
    const std::string_view raw =
        id == nullptr ? std::string_view() : window_->view().substr(id->begin, id->end - id->begin);
    size_t mapping = id == nullptr ? ChannelMap::npos : Lookup(raw);
    if (mapping == ChannelMap::npos && id != nullptr && late_) {
      // Programmes are counted by their value as written: looked up, not copied.
      auto before = left_out_of_.find(raw);
      if (!programme && late_(UnescapeXml(raw))) {
        mapping = Lookup(raw);
        counts_.seen.resize(map_->size(), 0);
        ++counts_.late_channels;
        if (before != left_out_of_.end()) counts_.late_left_out_programmes += before->second;
      } else if (programme && only_mapped_) {
        if (before == left_out_of_.end()) before = left_out_of_.emplace(raw, 0).first;
        ++before->second;
      }
    }
    const bool left_out = only_mapped_ && id != nullptr && mapping == ChannelMap::npos;
    // The window: a programme none of whose copies it keeps is left out as an unmapped one is;
    // one it keeps some copies of is held, to write those alone.
    bool hold_for_rules = programme && !left_out && !rules_.drops.empty();
    partly_kept_ = false;
    if (programme && !left_out && rules_.windowed) {
      const size_t kept = KeptCopies(tag, mapping);
      if (kept == 0) {
        BeginDrop(at, true, counts_.outside_window, kept_.size());
        if (tag.kind == Tag::Empty) {
          hold_ = Hold::None;
          emit_ = tag.end;
        }
        return;
      }
      partly_kept_ = kept < kept_.size();
      hold_for_rules = hold_for_rules || partly_kept_;
    }
    if (mapping != ChannelMap::npos && programme && map_->Next(mapping) == ChannelMap::npos &&
        !hold_for_rules) {
      // One map line: the programme is changed where it stands, in its start tag alone.
      const std::string_view view = window_->view();
      for (const Tag::Attribute& a : tag.attributes) {
        if (&a == id) {
          Splice(a.begin, a.end, map_->NewId(mapping, a.quote));
        } else if ((a.name == "start" || a.name == "stop") && map_->Shift(mapping) != 0 &&
                   ShiftedTime(view.substr(a.begin, a.end - a.begin), mapping)) {
          Splice(a.begin, a.end, scratch_);
        }
      }
      return;
    }
    if (mapping != ChannelMap::npos || hold_for_rules) {
      if (!programme) {
        counts_.seen.resize(map_->size(), 0);
        for (size_t m = mapping; m != ChannelMap::npos; m = map_->Next(m)) counts_.seen[m] = 1;
      }
      BeginHold(at, mapping, programme);
      // The edits in the order of their attributes, as WriteCopy takes them.
      for (const Tag::Attribute& a : tag.attributes) {
        if (mapping == ChannelMap::npos) {
          if (const size_t ref = RefOf(a); ref != ChannelMap::npos) {
            edits_.push_back({Edit::Ref, a.begin - at, a.end - at, a.quote, ref});
          }
        } else if (&a == id) {
          edits_.push_back({Edit::Id, a.begin - at, a.end - at, a.quote, mapping});
        } else if (programme && (a.name == "start" || a.name == "stop")) {
          const Edit::Kind kind = a.name == "start" ? Edit::Start : Edit::Stop;
          edits_.push_back({kind, a.begin - at, a.end - at, a.quote, mapping});
        } else if (const size_t ref = RefOf(a); ref != ChannelMap::npos) {
          edits_.push_back({Edit::Ref, a.begin - at, a.end - at, a.quote, ref});
        }
      }
      if (tag.kind == Tag::Empty) EndHold(tag.end);
      return;
    }
    if (left_out) {
      BeginDrop(at, programme, programme ? counts_.left_out_programmes : counts_.left_out_channels);
      if (tag.kind == Tag::Empty) {
        hold_ = Hold::None;
        emit_ = tag.end;
      }
      return;
    }
  }
  // Any other element's channel attribute refers to a channel: it takes the first new id.
  if (opens) {
    ChannelRefs(tag, [&](const Tag::Attribute& a, size_t ref) {
      Splice(a.begin, a.end, map_->NewId(ref, a.quote));
    });
  }
}

void MapPass::HandleHeld(const Tag& tag, size_t at) {
  if (tag.kind == Tag::End && (hold_programme_ ? tag.name == "programme" : tag.name == "channel")) {
    EndHold(tag.end);
    return;
  }
  if (!hold_programme_ && tag.name == "display-name" && !name_seen_) {
    if (tag.kind == Tag::End) return;
    name_seen_ = true;
    // A start tag split across lines, or an empty element: the first name, left as it is.
    const std::string_view start = window_->view().substr(at, tag.end - at);
    if (tag.kind == Tag::Start && start.find('\n') == npos) name_open_ = tag.end - hold_start_;
    return;
  }
  if (tag.kind == Tag::End && tag.name == "display-name" && name_open_ != SIZE_MAX) {
    const size_t open = name_open_;
    name_open_ = SIZE_MAX;
    // Text that goes on over a line end is left as it is.
    const std::string_view name =
        window_->view().substr(hold_start_ + open, at - hold_start_ - open);
    if (name.find('\n') == npos) {
      // The name's text goes whole, references in it included.
      std::erase_if(edits_, [&](const Edit& e) { return e.begin >= open; });
      edits_.push_back({Edit::Name, open, at - hold_start_, '"', 0});
    }
    return;
  }
  if (tag.kind == Tag::Start || tag.kind == Tag::Empty) {
    ChannelRefs(tag, [&](const Tag::Attribute& a, size_t ref) {
      edits_.push_back({Edit::Ref, a.begin - hold_start_, a.end - hold_start_, a.quote, ref});
    });
  }
}

void MapPass::HandleLeftOut(const Tag& tag) {
  if (tag.kind == Tag::End && (hold_programme_ ? tag.name == "programme" : tag.name == "channel")) {
    hold_ = Hold::None;
    emit_ = tag.end;
  }
}

void MapPass::TakeLeftOutBefore(const MapPass& earlier) {
  for (const auto& [value, count] : earlier.left_out_of_) left_out_of_[value] += count;
}

void MapPass::TakeTailBefore(const MapPass& earlier) {
  if (tail_.size() >= kTail) return;
  tail_.insert(0, earlier.tail_);
  if (tail_.size() > kTail) tail_.erase(0, tail_.size() - kTail);
}

bool MapPass::AtRest() const {
  // What a new pass holds: an empty window after a line end, every byte written or let go.
  return status_.ok() && !at_end_ && hold_ == Hold::None && repair_.AtRest() &&
         window_->size == 0 && scan_ == 0 && emit_ == 0 && skip_ == 0 && !line_pending_ &&
         line_clean_ && ends_line_ && line_blank_before_ && blanks_before_.empty();
}

bool MapPass::Pausing(Paused why) {
  if (last_ || !status_.ok()) return false;
  paused_ = why;
  return true;
}

Status MapPass::Pass(ByteSource& text, LineWriter& out, bool last) {
  text_ = &text;
  out_ = &out;
  last_ = last;
  // What it writes from the last line that begins with a child may be taken back, should the
  // text be cut short.
  out_->GuardChildren();
  const Status status = PassOn();
  counts_.repairs = repair_.counts();
  return status;
}

Status MapPass::PassOn() {
  Tag tag;
  // Where the piece before ended, the pass waited for more text, as the loop below does.
  bool over = false;
  switch (std::exchange(paused_, Paused::No)) {
    case Paused::No:
      break;
    case Paused::ForText:
      if (!More()) {
        if (Pausing(Paused::ForText)) return status_;
        over = true;
      }
      break;
    case Paused::ForTag:
      if (!More() && status_.ok()) {
        if (Pausing(Paused::ForTag)) return status_;
        at_end_ = true;  // the guide ends inside the tag it waited for, as below
        scan_ = skip_ = window_->size;
      }
      break;
  }
  while (!over && status_.ok()) {
    const size_t next = NextTag();
    if (next == npos) {
      // Nothing that may matter in the window. A tag cut off at its end waits for the rest.
      const std::string_view view = window_->view();
      const size_t last_lt =
          scan_ < view.size() ? FindLastByte(view, scan_, view.size(), '<') : npos;
      scan_ = last_lt != npos && ParseTag(view, last_lt, at_end_, tag) == TagParse::Incomplete
                  ? last_lt
                  : view.size();
      if (!More()) {
        if (Pausing(Paused::ForText)) return status_;
        break;
      }
      continue;
    }
    scan_ = next;
    // The end of a programme, as a guide writes it, needs no parse: one compare tells it.
    if (window_->view().substr(scan_, 12) == "</programme>") {
      tag.kind = Tag::End;
      tag.name = window_->view().substr(scan_ + 2, 9);
      tag.end = scan_ + 12;
      tag.attributes.clear();
      Handle(tag);
      continue;
    }
    const TagParse parsed = ParseTag(window_->view(), scan_, at_end_, tag);
    if (parsed == TagParse::Incomplete) {
      if (!More() && status_.ok()) {
        if (Pausing(Paused::ForTag)) return status_;
        // The guide ends inside this tag, comment or CDATA section: the rest is its own, and
        // nothing in it is a tag.
        at_end_ = true;
        scan_ = skip_ = window_->size;
      }
      continue;
    }
    if (parsed == TagParse::NotATag) {
      ++scan_;
      continue;
    }
    if (mark_ != npos && tag.end <= mark_) {
      // The occurrence stands in text after this tag: the tag is passed over as any other
      // the marks do not lead to, or it would matter by what text follows it.
      scan_ = tag.end;
      skip_ = std::max(skip_, mark_ + 1);
      continue;
    }
    Handle(tag);
  }
  if (!status_.ok()) return status_;
  // The guide ends inside an element it holds or leaves out, or anywhere but after its root
  // element's end tag (and the comments and blanks that may follow it).
  counts_.cut_short = hold_ != Hold::None || !EndsAfterRoot(tail_);
  // An element that never ended goes out as it stands, with its edits, once; in a text cut short,
  // the writer then takes it back (below), whatever the pass made of it.
  if (hold_ != Hold::None) {
    if (hold_ == Hold::Element) {
      const std::string_view part = window_->view().substr(hold_start_);
      edits_.erase(std::remove_if(edits_.begin(), edits_.end(),
                                  [&](const Edit& e) { return e.end > part.size(); }),
                   edits_.end());
      WriteCopy(part, hold_mapping_);
      emit_ = window_->size;
    } else if (hold_ == Hold::Streamed) {
      Flush(window_->size);
      dropper_->Finish([this](std::string_view kept) { Put(kept); });
      Dropped(dropper_->dropped());
    }
  }
  if (hold_ != Hold::None) {
    hold_ = Hold::None;
    emit_ = window_->size;
    dropper_.reset();
  }
  Flush(window_->size);
  if (line_pending_) held_.clear();  // the last line held only left-out elements
  // An element left out to the end of a damaged guide took the last line's end with it.
  if (!ends_line_) Emit("\r\n");
  if (rules_.repair) repair_.Finish(*out_);
  // (A guide with more after its root's end tag was not cut short inside it: it stays as it is.)
  if (counts_.cut_short && counts_.opened_root && tail_.find("</tv>") == npos) {
    counts_.cut_left_out = CloseCutGuide(*out_);
  }
  return out_->Flush();
}
