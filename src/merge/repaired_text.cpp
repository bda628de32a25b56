/*
 * Hands text on untouched while the repair takes it as clean; otherwise the repair writes into a
 * held text, which later reads drain before the source is read again.
 */
#include "merge/repaired_text.hpp"

#include <algorithm>
#include <cstring>

RepairedText::RepairedText(ByteSource& text, bool ends_text, bool utf8, bool write_out_declared)
    : text_(text),
      repair_(utf8, write_out_declared),
      written_(std::make_unique<HeldText>()),
      writer_(std::make_unique<LineWriter>(*written_, kTextBlock, false)),
      ends_text_(ends_text) {}

RepairedText::~RepairedText() = default;

Status RepairedText::Read(char* buffer, size_t capacity, size_t& got) {
  // A repair may hold everything back and write nothing; the loop then reads on, as returning 0
  // bytes would tell the reader that the text has ended.
  while (written_->TakenAll()) {
    if (ended_) {
      got = 0;
      return Status::Ok();
    }
    // Read straight into the caller's buffer: text that needs no repair stays there.
    size_t size = 0;
    if (Status s = text_.Read(buffer, capacity, size); !s.ok()) return s;
    const std::string_view read(buffer, size);
    if (size > 0 && repair_.TakeClean(read)) {
      got = size;
      return Status::Ok();
    }
    if (size == 0) {
      ended_ = true;
      if (ends_text_) repair_.Finish(*writer_);
    } else {
      repair_.Write(read, *writer_);
    }
    if (Status s = writer_->Flush(); !s.ok()) return s;
  }
  got = written_->Take(buffer, capacity);
  return Status::Ok();
}
