#include "merge/piece_cutter.hpp"

#include <algorithm>
#include <cstring>

#include "streams/byte_search.hpp"

namespace {

using namespace std::string_view_literals;

constexpr size_t npos = std::string_view::npos;

// Past the blanks after `end` and the CR LF after them, when the text holds them; 0 otherwise.
uint32_t LineRestAt(std::string_view text, size_t end) {
  size_t p = end;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  if (p + 1 < text.size() && text[p] == '\r' && text[p + 1] == '\n') {
    return static_cast<uint32_t>(p + 2);
  }
  return 0;
}

// Where the end tag of the root `root` begins when `text` ends with it, but for blanks, comments
// and instructions after it; npos otherwise.
size_t RootEndAt(std::string_view text, const std::string& root) {
  for (;;) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
      text.remove_suffix(1);
    }
    const bool comment = text.ends_with("-->"), instruction = text.ends_with("?>");
    if (!comment && !instruction) break;
    const size_t open = text.rfind(comment ? "<!--" : "<?");
    if (open == npos) return npos;
    text = text.substr(0, open);
  }
  if (root.empty() || !text.ends_with(">")) return npos;
  text.remove_suffix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text.ends_with("</" + root) ? text.size() - root.size() - 2 : npos;
}

}  // namespace

bool Cutter::More() {
  if (at_end_) return false;
  if (capacity_ - size_ < kTextBlock / 2) {
    capacity_ = std::max(2 * size_, 2 * kTextBlock);
    std::unique_ptr<char[]> wider(new char[capacity_]);
    if (size_ > 0) std::memcpy(wider.get(), window_.get(), size_);
    window_ = std::move(wider);
  }
  size_t got = 0;
  Status s = text_.Read(window_.get() + size_, capacity_ - size_, got);
  if (!s.ok()) {
    failure_ = s;
    return false;
  }
  if (got == 0) at_end_ = true;
  size_ += got;
  return got > 0;
}

void Cutter::TakeValues(PieceItem& item) {
  // A tag without a reference, as most are, is told by one search.
  const bool escaped = FindByte(view().substr(0, tag_.end), item.at, '&') != npos;
  const std::string_view id = item.kind == PieceItem::Channel ? "id"sv : "channel"sv;
  for (const Tag::Attribute& a : tag_.attributes) {
    PieceItem::Value* value = a.name == id                      ? &item.id
                              : item.kind == PieceItem::Channel ? nullptr
                              : a.name == "start"sv             ? &item.start
                              : a.name == "stop"sv              ? &item.stop
                                                                : nullptr;
    if (value == nullptr || value->end != 0) continue;  // the first of a name counts
    value->begin = static_cast<uint32_t>(a.begin);
    value->end = static_cast<uint32_t>(a.end);
    value->escaped = escaped && FindByte(view().substr(0, a.end), a.begin, '&') != npos;
  }
  if (item.kind != PieceItem::Programme || item.start.escaped || item.stop.escaped) return;
  const std::string_view text = view();
  item.times =
      ReadProgrammeTimes(text.substr(item.start.begin, item.start.end - item.start.begin),
                         text.substr(item.stop.begin, item.stop.end - item.stop.begin), &day_);
  item.timed = true;
}

void Cutter::Scan() {
  for (;;) {
    if (open_) {
      PieceItem& item = items_.back();
      const std::string_view close =
          item.kind == PieceItem::Channel ? "</channel"sv : "</programme"sv;
      const size_t at = Find(view(), close, pos_);
      const size_t gt = at == npos ? npos : FindByte(view(), at + close.size(), '>');
      if (gt == npos) {
        // Keep what may be the start of the end tag. (An element of any size goes out in
        // pieces as it is read, so there is no length past which it is taken to have lost it.)
        pos_ = at != npos ? at : std::max(pos_, size_ - std::min(size_, close.size()));
        return;
      }
      item.end = static_cast<uint32_t>(gt + 1);
      item.line_rest = LineRestAt(view(), item.end);
      pos_ = last_end_ = gt + 1;
      open_ = false;
      TakeDropped(item);
    }
    const size_t lt = FindByte(view(), pos_, '<');
    if (lt == npos) {
      pos_ = size_;
      return;
    }
    pos_ = lt;
    // A piece that more text follows leaves a tag it ends inside open, as it may go on there.
    const TagParse parse = ParseTag(view(), lt, at_end_ && ends_text_, tag_);
    if (parse == TagParse::Incomplete) return;
    if (parse == TagParse::NotATag || tag_.kind == Tag::Other) {
      pos_ = parse == TagParse::NotATag ? lt + 1 : tag_.end;
      continue;
    }
    pos_ = tag_.end;
    PieceItem item;
    if (depth_ == 1 && tag_.kind == Tag::End && tag_.name == root_) {
      depth_ = 0;
      item.kind = PieceItem::RootEnd;
    } else if (depth_ == 1 && tag_.kind != Tag::End &&
               (tag_.name == "channel"sv || tag_.name == "programme"sv)) {
      item.kind = tag_.name == "channel"sv ? PieceItem::Channel : PieceItem::Programme;

    } else {
      // The root's start tag, or an element of another kind, passed over as text.
      if (tag_.kind == Tag::Start && depth_++ == 0) root_ = tag_.name;
      // An end tag among the root's children that ends none of them is text.
      if (tag_.kind == Tag::End && depth_ > 1) --depth_;
      continue;
    }
    item.at = static_cast<uint32_t>(lt);
    if (item.kind != PieceItem::RootEnd) TakeValues(item);
    size_t blanks = lt;
    while (blanks > last_end_ && (window_[blanks - 1] == ' ' || window_[blanks - 1] == '\t')) {
      --blanks;
    }
    item.starts_line = blanks > 0 ? window_[blanks - 1] == '\n' : window_starts_line_;
    item.blanks = static_cast<uint32_t>(blanks);
    item.at = static_cast<uint32_t>(lt);
    item.end = static_cast<uint32_t>(tag_.end);
    open_ = item.kind != PieceItem::RootEnd && tag_.kind == Tag::Start;
    if (!open_) {
      last_end_ = tag_.end;
      item.line_rest = LineRestAt(view(), item.end);
      TakeDropped(item);
    }
    if (item.kind == PieceItem::Programme && !items_.empty() &&
        items_.back().kind == PieceItem::Programme && !items_.back().rest) {
      const PieceItem::Value& a = items_.back().id;
      const PieceItem::Value& b = item.id;
      item.same_id =
          a.end - a.begin == b.end - b.begin &&
          view().substr(a.begin, a.end - a.begin) == view().substr(b.begin, b.end - b.begin);
    }
    items_.push_back(item);
  }
}

size_t Cutter::CutPoint() const {
  const size_t before = open_ ? items_.back().blanks : pos_;
  if (before > last_end_) {
    const size_t lf = FindLastByte(view(), last_end_, before, '\n');
    if (lf != npos) return lf + 1;
  }
  return last_end_;
}

void Cutter::LeaveOutCut() {
  // The text ends inside a child of the root or its end tag: what follows the last whole
  // element goes, but for the rest of its line.
  cut_short_ = true;
  if (open_ && items_.back().rest) {
    // It went out in part, which cannot be taken back: the rest goes too, to the text's end.
    items_.back().end = static_cast<uint32_t>(size_);
    open_ = false;
    cut_kept_ = true;
    return;
  }
  if (open_) {
    items_.pop_back();
    open_ = false;
  }
  const uint32_t rest = LineRestAt(view(), last_end_);
  size_ = rest != 0 ? rest : last_end_;
  pos_ = std::min(pos_, size_);
}

Status Cutter::Cut(GuidePiece& piece) {
  piece.items.clear();
  for (;;) {
    Scan();
    if (!failure_.ok()) return failure_;
    if (at_end_ && ends_text_ && (open_ || depth_ > 0) && !cut_short_) {
      const size_t root_end = RootEndAt(view(), root_);
      if (open_ && items_.back().rest && root_end != npos) {
        // An element that never ended, in a guide that did, gone out in part: it ends before
        // the root's end tag, which is read as such.
        items_.back().end = static_cast<uint32_t>(root_end);
        pos_ = last_end_ = root_end;
        open_ = false;
        cut_short_ = cut_kept_ = true;
        continue;
      }
      LeaveOutCut();
    }
    // An element longer than is worth holding goes out as far as it was read, and the rest of
    // it in the pieces after.
    const bool split = !at_end_ && open_ && pos_ > items_.back().at + longest_whole_;
    const size_t cut = at_end_ ? size_ : split ? pos_ : CutPoint();
    if (at_end_ || cut >= piece_size_ || split) {
      if (at_end_) rest_ = !open_ && depth_ == 1 && pos_ == size_;
      // The window goes out as the piece; the piece's old buffer takes what follows the cut.
      std::unique_ptr<char[]> next = std::move(piece.buffer);
      size_t next_capacity = piece.capacity;
      if (next_capacity < std::max(size_ - cut + kTextBlock, 2 * kTextBlock)) {
        next_capacity = std::max(size_ - cut + kTextBlock, 2 * kTextBlock);
        next.reset(new char[next_capacity]);
      }
      std::memcpy(next.get(), window_.get() + cut, size_ - cut);
      window_starts_line_ = cut > 0 ? window_[cut - 1] == '\n' : window_starts_line_;
      piece.buffer = std::move(window_);
      piece.capacity = capacity_;
      piece.size = cut;
      window_ = std::move(next);
      capacity_ = next_capacity;
      if (split) {
        items_.back().open = true;
        items_.back().end = static_cast<uint32_t>(cut);
      }
      const size_t whole = open_ && !split ? items_.size() - 1 : items_.size();
      piece.items.assign(items_.begin(), items_.begin() + static_cast<ptrdiff_t>(whole));
      piece.last = at_end_ && ends_text_;
      piece.cut_short = piece.last && cut_short_;
      piece.cut_kept = piece.cut_short && cut_kept_;
      // What is left moves to the window's front, with the open element's offsets.
      items_.erase(items_.begin(), items_.begin() + static_cast<ptrdiff_t>(whole));
      const auto shift = [cut](uint32_t& offset) { offset -= static_cast<uint32_t>(cut); };
      for (PieceItem& item : items_) {
        shift(item.blanks);
        shift(item.at);
        shift(item.end);
        if (item.line_rest != 0) shift(item.line_rest);
        for (PieceItem::Value* value : {&item.id, &item.start, &item.stop}) {
          if (value->begin == value->end) {
            *value = {};
          } else {
            shift(value->begin);
            shift(value->end);
          }
        }
      }
      if (split) {
        // The window begins with the rest of the element.
        PieceItem rest;
        rest.kind = piece.items.back().kind;
        rest.rest = true;
        items_.push_back(rest);
      }
      size_ -= cut;
      pos_ -= cut;
      last_end_ = last_end_ > cut ? last_end_ - cut : 0;
      return Status::Ok();
    }
    if (!More() && !failure_.ok()) return failure_;
  }
}
