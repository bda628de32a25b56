// The cutting of a guide's text into pieces (guide_pieces.hpp): its elements found as XML reads
// them, each piece cut at a line end between elements. It cuts a whole text, or a piece of one
// that begins inside the root element, between its children, which more text may follow: then
// it tells whether the piece ended where such a piece begins, so that pieces cut apart on
// several threads, joined, are those of the whole text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "merge/guide_pieces.hpp"
#include "streams/byte_stream.hpp"
#include "xmltv/xml_tag.hpp"

// A piece ends at the first good cut past this size: a line end between elements.
constexpr size_t kPieceSize = 256 * 1024;

// Reads the text and cuts it. The window holds what is read and not yet handed out; items_ the
// elements found in it, the last perhaps still open.
class Cutter {
 public:
  // The whole text of a guide; an element longer than `longest_whole` goes out in pieces; each
  // programme takes its count of children left out from `drop_log` (when not null) as it ends.
  explicit Cutter(ByteSource& text, size_t longest_whole = kLongestWholeElement,
                  std::deque<size_t>* drop_log = nullptr)
      : text_(text), longest_whole_(longest_whole), drop_log_(drop_log) {}
  // A piece of a text: inside its root element named `root`, between its children, or, with no
  // name, the text's beginning. Unless `ends_text`, its end is not the text's, and its last
  // piece is not the last. Cut whole, unless it is longer than a piece.
  Cutter(ByteSource& text, std::string root, bool ends_text, bool whole)
      : text_(text),
        ends_text_(ends_text),
        piece_size_(whole ? SIZE_MAX : kPieceSize),
        depth_(root.empty() ? 0 : 1),
        root_(std::move(root)) {}

  Status Cut(GuidePiece& piece);

  // Every byte of the text is in the pieces cut.
  bool Ended() const { return at_end_ && size_ == 0; }
  // Once Ended: nothing was open at the end (an element, a tag, a comment, another child of the
  // root), and the root was still open, as where a piece inside it begins.
  bool EndedAtRest() const { return rest_; }
  // The root element's name, once its start tag was read.
  const std::string& root() const { return root_; }

 private:
  std::string_view view() const { return std::string_view(window_.get(), size_); }
  // Looks at the window from pos_ on as far as it can; false when it needs more text.
  void Scan();
  bool More();
  // The item's values from the start tag just read, and a programme's times.
  void TakeValues(PieceItem& item);
  // The good cut: after the last line end of the text between elements (before an open
  // element's line), else the end of the last element; 0 for none.
  size_t CutPoint() const;
  // At the end of a text cut short: the child it ends in, and all after the last whole one,
  // left out.
  void LeaveOutCut();

  // A programme that ends takes the next count of children left out.
  void TakeDropped(PieceItem& item) {
    if (drop_log_ == nullptr || item.kind != PieceItem::Programme || drop_log_->empty()) return;
    item.dropped = static_cast<uint32_t>(drop_log_->front());
    drop_log_->pop_front();
  }

  ByteSource& text_;
  size_t longest_whole_ = kLongestWholeElement;
  std::deque<size_t>* drop_log_ = nullptr;
  bool ends_text_ = true;
  size_t piece_size_ = kPieceSize;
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
  bool cut_kept_ = false;   // it had gone out in part, and the rest goes with it
  bool rest_ = false;
  DayCache day_;
  Status failure_;
};
