/*
 * Each read hands out text the pass has already written and runs the pass on another block only
 * when none is left. Text goes from text_ through block_, pass_ and writer_ into written_, and
 * from there to the caller.
 */
#include "merge/mapped_text.hpp"

#include <algorithm>
#include <cstring>

namespace {

// A block of the text, as the map pass reads it.
class BlockSource : public ByteSource {
 public:
  BlockSource(const char* bytes, size_t size) : bytes_(bytes), size_(size) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    got = std::min(capacity, size_ - at_);
    std::memcpy(buffer, bytes_ + at_, got);
    at_ += got;
    return Status::Ok();
  }

 private:
  const char* bytes_;
  size_t size_, at_ = 0;
};

}  // namespace

MappedText::MappedText(const ChannelMap& map, bool only_mapped, ByteSource& text,
                       const ProgrammeRules& rules)
    : text_(text),
      pass_(map, only_mapped, rules),
      written_(std::make_unique<HeldText>()),
      writer_(std::make_unique<LineWriter>(*written_, kTextBlock, false)),
      block_(new char[kTextBlock]) {
  if (!rules.drops.empty()) pass_.LogDropped(&drop_log_);
}

MappedText::~MappedText() = default;

Status MappedText::Read(char* buffer, size_t capacity, size_t& got) {
  // A loop, since a block may yield no output, and zero bytes returned would read as the end.
  while (written_->TakenAll()) {
    if (ended_) {
      got = 0;
      return Status::Ok();
    }
    // The next block, whole: the pass takes it as a piece of the guide, the last one empty.
    size_t size = 0;
    for (size_t read = 1; read > 0 && size < kTextBlock; size += read) {
      if (Status s = text_.Read(block_.get() + size, kTextBlock - size, read); !s.ok()) return s;
    }
    // A short block is not the end: kTextBlock + 10 bytes make passes of kTextBlock, 10 and 0
    // bytes, the last with ended_ set.
    ended_ = size == 0;
    BlockSource piece(block_.get(), size);
    if (Status s = pass_.Pass(piece, *writer_, ended_); !s.ok()) return s;
    if (Status s = writer_->Flush(); !s.ok()) return s;
  }
  got = written_->Take(buffer, capacity);
  return Status::Ok();
}
