// The line reader: cuts the bytes of a source into lines by the tool's line rules. It reads whole
// blocks from a byte source and never opens, closes or inspects a file itself.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "streams/byte_search.hpp"
#include "streams/byte_stream.hpp"
#include "streams/copy_steps.hpp"
#include "streams/end_mark.hpp"

// Hands out the lines of a byte source one at a time, reading it in large blocks.
//
// A line ends at LF, which is not part of it. CR is never part of a line, wherever it stands.
// Bytes after the last LF form one more line if there is at least one (a lone CR counts). The
// first 0x1A ends the input: bytes before it on its line form the last line. Every other byte
// passes unchanged; lines have no length limit.
//
// A line that lies whole in the block is handed out without a copy. A longer one is gathered in
// a buffer that grows by moving pages, never by copying them, so a guide written as one line of
// N bytes costs about N bytes of memory.
class LineReader {
 public:
  // Part: a piece of a line longer than the reader holds (HandOutPartsOf); the line goes on, and
  // the Line that follows is its last piece.
  enum class Result { Line, Part, End, Failed };

  // A 256 KiB block still lies in the processor's cache between the kernel's copy and the scan,
  // and takes a quarter of the reads of a 64 KiB one. The reader does not own the source.
  explicit LineReader(ByteSource& source, size_t block_size = kTextBlock);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads the next line into `line`, which stays valid until the next call. On Failed, status()
  // tells why; a read error is never taken for the end of the input.
  Result ReadLine(std::string_view& line) {
    // The common case: the line lies whole in the block, ended by LF or CR LF.
    if (begin_ < end_) {
      const size_t stop = known_stop_from_ == begin_ ? known_stop_ : NextStop(begin_);
      const char* base = base_;
      const bool crlf = stop + 1 < end_ && base[stop] == '\r' && base[stop + 1] == '\n';
      if ((stop < end_ && base[stop] == '\n') || crlf) {
        line = std::string_view(base + begin_, stop - begin_);
        begin_ = stop + (crlf ? 2 : 1);
        line_size_ = 0;
        in_part_ = false;
        return Result::Line;
      }
    }
    return ReadLineSlowly(line);
  }

  // Makes the bytes [begin, end) of the line last read give way to `text`, in the reader's own
  // buffer, and points `line` at the result, valid until the next ReadLine. Fails only when
  // memory runs out.
  bool EditLine(size_t begin, size_t end, std::string_view text, std::string_view& line);

  Status status() const { return status_; }

  // Lines longer than `size` bytes are handed out in Parts of about that size, for a caller that
  // can take a line piece by piece; 0 (the default): every line whole, whatever its length.
  void HandOutPartsOf(size_t size) { part_size_ = size; }

  // Whether a 0x1A ended the input, and what of its block followed it (the rest of the source
  // is not read).
  const EndMark& end_mark() const { return end_mark_; }

  // The bytes of the current block not handed out yet, for a caller that searches ahead.
  std::string_view Unread() const { return std::string_view(base_ + begin_, end_ - begin_); }

  // Marks `needle` (two bytes or more) in each block as the block's line stops are found, in the
  // same pass over it, so that FindUnread answers for it from the marks: for the needle a caller
  // looks for ahead most. Empty: none.
  void MarkNeedle(std::string_view needle);
  // The index in Unread() of the first `needle` (two bytes or more), or npos.
  size_t FindUnread(std::string_view needle) const;

  // Copies the lines that follow into [out, out_end), each ended by CR LF, for as long as a line
  // lies whole in Unread(), ends before `mark` (a position in it) and fits: a caller that knows
  // that no line before `mark` can change passes them through in one loop. The copy may write up
  // to kCopyStep bytes past `out_end`. Returns the end of what it wrote. Stops at the first other
  // line, which ReadLine then hands out: one that reaches `mark`, holds a lone CR or 0x1A, goes
  // on in the next block or does not fit.
  char* CopyLinesBefore(const char* mark, char* out, char* out_end);

 private:
  Result ReadLineSlowly(std::string_view& line);
  // The line gathered in the buffer; never a null view, even before the buffer exists.
  std::string_view BufferedLine() const {
    return line_size_ == 0 ? std::string_view("", 0) : std::string_view(line_, line_size_);
  }
  bool Refill();  // false at the end of the input or on a failure
  void MarkBlock();

  // The index of the first LF, CR or 0x1A at or after `from` in the block, or end_.
  size_t NextStop(size_t from) const { return ::NextStop(stops_.data(), end_, from); }
  bool Append(const char* bytes, size_t count);
  bool Reserve(size_t capacity);

  ByteSource& source_;
  size_t block_size_;
  // block_size_ bytes and kCopyStep more, starting on a page: the kernel's copy into a buffer
  // that starts 16 bytes into a cache line, as one from the heap may, was the slower by far
  // (bench/README.md, "Figures behind the code").
  static constexpr std::align_val_t kPageAlignment{4096};
  struct FreeBlock {
    void operator()(char* block) const { ::operator delete[](block, kPageAlignment); }
  };
  std::unique_ptr<char, FreeBlock> block_;  // none when the source lends its blocks
  const char* base_;                        // the block being cut: block_, or one lent
  size_t begin_ = 0;                        // unread bytes of the block are [begin_, end_)
  size_t end_ = 0;
  std::vector<uint64_t> stops_;  // a bit for each LF, CR and 0x1A of the block
  std::string needle_;
  std::vector<uint64_t> needle_marks_;  // where needle_ may begin in the block, when there is one
  std::optional<NeedleProbes> probes_;  // by which needle_ is marked, once chosen
  // The next stop after known_stop_from_, as CopyLinesBefore last found it, so that ReadLine need
  // not look for it again.
  size_t known_stop_from_ = SIZE_MAX;
  size_t known_stop_ = 0;
  bool at_end_ = false;  // end of file, or a 0x1A was seen
  EndMark end_mark_;
  size_t part_size_ = 0;
  bool in_part_ = false;  // the line last handed out was a Part: the next piece goes on with it
  // The line being gathered or edited: line_capacity_ bytes of pages from the platform.
  char* line_ = nullptr;
  size_t line_size_ = 0;
  size_t line_capacity_ = 0;
  Status status_;
};
