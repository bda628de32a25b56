#include "passes/guide_pieces.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/platform.hpp"
#include "streams/byte_search.hpp"
#include "xmltv/xml_tag.hpp"

namespace {

using namespace std::string_view_literals;

constexpr size_t npos = std::string_view::npos;

// A piece ends at the first good cut past this size: a line end between elements.
constexpr size_t kPieceSize = 256 * 1024;

// Reads the text and cuts it. The window holds what is read and not yet handed out; items_ the
// elements found in it, the last perhaps still open.
class Cutter {
 public:
  explicit Cutter(ByteSource& text) : text_(text) {}

  Status Cut(GuidePiece& piece);

 private:
  std::string_view view() const { return std::string_view(window_.get(), size_); }
  // Looks at the window from pos_ on as far as it can; false when it needs more text.
  void Scan();
  bool More();
  // The item's values from the start tag just read.
  void TakeValues(PieceItem& item) const;
  // The good cut: after the last line end of the text between elements (before an open
  // element's line), else the end of the last element; 0 for none.
  size_t CutPoint() const;

  ByteSource& text_;
  // The window is the piece being made: handed out whole, and what follows the cut is carried
  // into the buffer of a piece handed back.
  std::unique_ptr<char[]> window_;
  size_t capacity_ = 0;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool at_end_ = false;
  bool window_starts_line_ = true;
  std::vector<PieceItem> items_;
  bool open_ = false;    // the last item is an element whose end tag has not been found
  size_t last_end_ = 0;  // past the last whole item (or the window's start)
  int depth_ = 0;
  std::string root_;
  Tag tag_;
  bool cut_short_ = false;  // an element never ended
  Status failure_;
};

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

void Cutter::TakeValues(PieceItem& item) const {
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
        // Keep what may be the start of the end tag.
        pos_ = at != npos ? at : std::max(pos_, size_ - std::min(size_, close.size()));
        if (pos_ - item.at <= kLongestElement) return;
        // Its end tag is lost: it ends that far in, and what follows is read as text between
        // elements.
        pos_ = last_end_ = item.at + kLongestElement;
        item.end = static_cast<uint32_t>(pos_);
        open_ = false;
        continue;
      }
      item.end = static_cast<uint32_t>(gt + 1);
      pos_ = last_end_ = gt + 1;
      open_ = false;
    }
    const size_t lt = FindByte(view(), pos_, '<');
    if (lt == npos) {
      pos_ = size_;
      return;
    }
    pos_ = lt;
    const TagParse parse = ParseTag(view(), lt, at_end_, tag_);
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
    if (!open_) last_end_ = tag_.end;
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

Status Cutter::Cut(GuidePiece& piece) {
  piece.items.clear();
  for (;;) {
    Scan();
    if (!failure_.ok()) return failure_;
    const size_t cut = at_end_ ? size_ : CutPoint();
    if (at_end_ || cut >= kPieceSize) {
      if (at_end_ && open_) {
        items_.back().end = static_cast<uint32_t>(size_);  // it never ends
        open_ = false;
        cut_short_ = true;
      }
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
      const size_t whole = open_ ? items_.size() - 1 : items_.size();
      piece.items.assign(items_.begin(), items_.begin() + static_cast<ptrdiff_t>(whole));
      piece.last = at_end_;
      piece.cut_short = at_end_ && (depth_ > 0 || cut_short_);
      // What is left moves to the window's front, with the open element's offsets.
      items_.erase(items_.begin(), items_.begin() + static_cast<ptrdiff_t>(whole));
      const auto shift = [cut](uint32_t& offset) { offset -= static_cast<uint32_t>(cut); };
      for (PieceItem& item : items_) {
        shift(item.blanks);
        shift(item.at);
        shift(item.end);
        for (PieceItem::Value* value : {&item.id, &item.start, &item.stop}) {
          if (value->begin == value->end) {
            *value = {};
          } else {
            shift(value->begin);
            shift(value->end);
          }
        }
      }
      size_ -= cut;
      pos_ -= cut;
      last_end_ = last_end_ > cut ? last_end_ - cut : 0;
      return Status::Ok();
    }
    if (!More() && !failure_.ok()) return failure_;
  }
}

// Pieces cut as they are asked for.
class PiecesInTurn : public PieceSource {
 public:
  explicit PiecesInTurn(ByteSource& text) : cutter_(text) {}
  Status Next(GuidePiece& piece) override { return cutter_.Cut(piece); }

 private:
  Cutter cutter_;
};

// Pieces cut on a thread of its own, a few ahead; the buffers of pieces handed back are cut
// into again.
class PiecesAhead : public PieceSource {
 public:
  explicit PiecesAhead(ByteSource& text) : cutter_(text), thread_([this] { Work(); }) {}
  ~PiecesAhead() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  PiecesAhead(const PiecesAhead&) = delete;
  PiecesAhead& operator=(const PiecesAhead&) = delete;

  Status Next(GuidePiece& piece) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty(); });
    Ready next = std::move(ready_.front());
    ready_.pop_front();
    spare_.push_back(std::move(piece));
    piece = std::move(next.piece);
    lock.unlock();
    changed_.notify_all();
    return next.status;
  }

 private:
  static constexpr size_t kMostReady = 3;
  struct Ready {
    GuidePiece piece;
    Status status;
  };

  void Work() {
    KeepSignalsFromThisThread();
    for (;;) {
      GuidePiece piece;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || ready_.size() < kMostReady; });
        if (stopping_) return;
        if (!spare_.empty()) {
          piece = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      const Status status = cutter_.Cut(piece);
      const bool over = !status.ok() || piece.last;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back({std::move(piece), status});
      }
      changed_.notify_all();
      if (over) return;
    }
  }

  Cutter cutter_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Ready> ready_;
  std::vector<GuidePiece> spare_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace

std::unique_ptr<PieceSource> MakePieceSource(ByteSource& text, bool ahead) {
  if (ahead) return std::make_unique<PiecesAhead>(text);
  return std::make_unique<PiecesInTurn>(text);
}
