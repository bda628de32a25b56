// The line rules as a stream: the text of a source as the line pass would write it out when it
// changes nothing, for passes that work on elements rather than lines. Every line ends with CR LF;
// CR never belongs to a line; the first 0x1A ends the input. Never gathers a line whole, so a
// guide written as one line costs no more memory than any other.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "streams/byte_stream.hpp"
#include "streams/end_mark.hpp"

class LineEndSource : public ByteSource {
 public:
  // Without `ends_text`, the source is a piece of the text that more may follow: its end gives
  // the last line no line end (a 0x1A still ends the text).
  explicit LineEndSource(ByteSource& text, size_t block_size = kTextBlock, bool ends_text = true);

  // Hands out at least 2 bytes of capacity's worth, or 0 at the end.
  Status Read(char* buffer, size_t capacity, size_t& got) override;

  // A 0x1A ended the text; and what of its block followed it (the rest of the source is not
  // read).
  bool MetEndMark() const { return end_mark_.met; }
  const EndMark& end_mark() const { return end_mark_; }

 private:
  bool Refill();  // false at the end of the input or on a failure (status_)

  ByteSource& text_;
  size_t block_size_;
  std::unique_ptr<char[]> block_;  // none when the source lends its blocks
  const char* base_;               // the block being read: block_, or one lent
  std::vector<uint64_t> stops_;    // a bit for each LF, CR and 0x1A of the block
  size_t begin_ = 0, end_ = 0;
  bool ends_text_;
  bool at_end_ = false;  // the source ended, or a 0x1A was met
  EndMark end_mark_;
  bool line_open_ =
      false;  // bytes (a lone CR counts) since the last LF: the last line needs an end
  bool finished_ = false;
  Status status_;
};
