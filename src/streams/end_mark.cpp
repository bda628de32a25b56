/*
 * Searches a source block by block for the first 0x1A, then passes the rest of that block and all
 * later blocks to CountAfter, which adds them up in the caller's EndMark.
 */
#include "streams/end_mark.hpp"

#include <cstring>
#include <memory>

namespace {

constexpr size_t kBlock = kTextBlock;

}  // namespace

void EndMark::CountAfter(std::string_view bytes) {
  bytes_after += bytes.size();
  // Once set, the flag stays set, so later blocks add only their size and are not scanned.
  if (lost_text) return;
  for (char c : bytes) {
    if (c != '\r' && c != '\n') {
      lost_text = true;
      return;
    }
  }
}

Status CountRestAfterMark(ByteSource& source, EndMark& mark) {
  const std::unique_ptr<char[]> block(new char[kBlock]);
  for (;;) {
    size_t got = 0;
    if (Status s = source.Read(block.get(), kBlock, got); !s.ok()) return s;
    if (got == 0) return Status::Ok();
    mark.CountAfter(std::string_view(block.get(), got));
  }
}

Status FindEndMark(ByteSource& source, EndMark& mark) {
  mark = EndMark{};
  const std::unique_ptr<char[]> block(new char[kBlock]);
  for (;;) {
    size_t got = 0;
    if (Status s = source.Read(block.get(), kBlock, got); !s.ok()) return s;
    if (got == 0) return Status::Ok();
    const void* found = std::memchr(block.get(), '\x1a', got);
    if (found == nullptr) continue;
    const size_t at = static_cast<size_t>(static_cast<const char*>(found) - block.get());
    mark.met = true;
    // With got = 10 and at = 3, the 6 bytes from index 4 are counted; a mark in the last byte
    // leaves none.
    mark.CountAfter(std::string_view(block.get() + at + 1, got - at - 1));
    return CountRestAfterMark(source, mark);
  }
}
