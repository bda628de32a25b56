// A guide's text cut into pieces for a pass that decides element by element (a merge): each
// piece a stretch of the text with the channel and programme elements of the root's level found
// in it, their start tags read, each element whole within one piece but for one longer than is
// worth holding, which goes on over the pieces after its own. The pieces, joined, are the
// text. Elements are read as XML reads them (xml_tag.hpp); their children are passed over to
// their end tag. Cutting may run on a thread of its own, ahead of the pass, so that the reading
// of tags runs beside the decisions and the copying. Memory is a few pieces, whatever an
// element's size; never touches a file.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "streams/byte_stream.hpp"
#include "xmltv/xmltv_time.hpp"

struct PieceItem {
  enum Kind : uint8_t { Channel, Programme, RootEnd } kind = Channel;
  // Only blanks stand before it on its line, from `blanks` on (blanks == at otherwise).
  bool starts_line = false;
  // The element goes on past the piece (its end is the piece's end), and the next piece begins
  // with the rest of it, an item of its own with `rest` (at 0, no values), which may go on too.
  bool open = false, rest = false;
  uint32_t blanks = 0, at = 0;  // its '<'
  uint32_t end = 0;             // past its end tag (RootEnd: past the root's end tag)
  // The values of its attributes as written, [begin, end) within the piece: a channel's id, or
  // a programme's channel; its start and stop. begin == end for one it does not have.
  struct Value {
    uint32_t begin = 0, end = 0;
    bool escaped = false;  // it holds a reference (&)
  } id, start, stop;
  // A programme's start and stop read as instants where they were cut, off the thread that
  // decides on them; not when either holds a reference.
  bool timed = false;
  ProgrammeTimes times;
  // A programme whose channel's bytes are those of the programme just before it.
  bool same_id = false;
  // Past the blanks after its end and the CR LF after them, when they end its line within the
  // piece; 0 when not known. What a pass that leaves the element out leaves out with it.
  uint32_t line_rest = 0;
  // A programme's children that the text's writer left out (MakePieceSource's `drop_log`), on
  // the item it ends with.
  uint32_t dropped = 0;
};

struct GuidePiece {
  // The bytes, [0, size) of a buffer of `capacity`, handed from the cutter to the pass and back
  // without a copy.
  std::unique_ptr<char[]> buffer;
  size_t size = 0, capacity = 0;
  std::string_view text() const { return std::string_view(buffer.get(), size); }
  std::vector<PieceItem> items;  // in order
  bool last = false;             // the text ends with this piece
  // (last only) the text ended inside an element or before its root's end tag.
  bool cut_short = false;
  // (cut_short only) the element it ended in had begun in an earlier piece: it was not left
  // out, but goes to the text's end.
  bool cut_kept = false;
};

class PieceSource {
 public:
  virtual ~PieceSource() = default;
  // The next piece, into `piece` (whose buffers it may reuse); a failure to read the text ends
  // the pieces. Asked again after the last piece, it answers at once: an empty last piece, or
  // the failure that ended them.
  virtual Status Next(GuidePiece& piece) = 0;
};

// An element longer than this goes out in pieces, one ending inside it as the text comes.
constexpr size_t kLongestWholeElement = size_t{1} << 20;

// Pieces of `text` (CR LF line ends already), cut as they are asked for, or, with `ahead`, on a
// thread of its own a few pieces ahead: then the reads of `text` must always return (a file, not
// a pipe), as the thread stops only once the read in progress does.
// `drop_log`, when not null: how many children each programme of the text lost, in order, as
// the writer of the text logs them (MappedText::drop_log), taken on the thread that reads it.
std::unique_ptr<PieceSource> MakePieceSource(ByteSource& text, bool ahead,
                                             size_t longest_whole = kLongestWholeElement,
                                             std::deque<size_t>* drop_log = nullptr);
