// The gzip reader on ISA-L's inflate (Debian's libisal-dev), the faster of the two inflates
// (bench/README.md): every member in order, with the same rules as the zlib reader (gzip_codec.cpp)
// and the same reports: a truncated member, a bad CRC or length, or anything but another member or
// zero padding after a member fails with Decompress and error 0, never taken for the end.

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "codecs/codec.hpp"
#include "codecs/gzip_members.hpp"

namespace {

// ISA-L counts in 32-bit sizes.
constexpr size_t kLargestStep = size_t{1} << 30;

Status Corrupt() {
  return Status::Failed(Step::Decompress, 0);
}

class IsalGzipSource : public ByteSource {
 public:
  explicit IsalGzipSource(ByteSource& compressed) : input_(compressed), state_(new inflate_state) {
    StartMember();
  }

  Status Read(char* buffer, size_t capacity, size_t& got) override;

 private:
  void StartMember() {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;  // the CRC and length checked
    state_->next_in = next_in_;
    state_->avail_in = avail_in_;
    isal_gzip_header_init(&header_);
    header_read_ = false;
    member_read_ = 0;
    flags_checked_ = false;
  }

  CompressedInput input_;
  std::unique_ptr<inflate_state> state_;  // some 60 KiB: not on the stack
  // The member's header is read here, not by isal_inflate: that keeps its record of the header on
  // its own stack for one call, so a header split between reads lost its flags and went on
  // reading the member's data as a comment or a header CRC. Here the record lasts the member.
  isal_gzip_header header_{};
  bool header_read_ = false;
  uint8_t* next_in_ = nullptr;
  uint32_t avail_in_ = 0;
  bool member_ended_ = false;
  bool zero_padding_ = false;
  bool finished_ = false;
  // ISA-L passes over the header's reserved flag bits, which zlib (and gzip) take for damage:
  // the flags byte is checked here, by how much of the member has been read.
  uint64_t member_read_ = 0;
  bool flags_checked_ = false;
  Status status_;
};

constexpr uint64_t kFlagsAt = 3;
constexpr uint8_t kReservedFlags = 0xe0;

Status IsalGzipSource::Read(char* buffer, size_t capacity, size_t& got) {
  got = 0;
  if (!status_.ok() || finished_) return status_;
  capacity = std::min(capacity, kLargestStep);
  inflate_state& z = *state_;
  z.next_out = reinterpret_cast<uint8_t*>(buffer);
  z.avail_out = static_cast<uint32_t>(capacity);
  // Until some text comes out: a member's header, or the end of a block, may yield none.
  while (z.avail_out == capacity) {
    if (Status s = input_.Refill(z.next_in, z.avail_in); !s.ok()) return status_ = s;
    if (member_ended_) {
      const AfterMember after =
          LookAfterMember(z.next_in, z.avail_in, input_.ended(), zero_padding_);
      if (after == AfterMember::End) {
        finished_ = true;
        break;
      }
      if (after == AfterMember::ReadOn) continue;
      if (after == AfterMember::Damage) return status_ = Corrupt();
      next_in_ = z.next_in;
      avail_in_ = z.avail_in;
      uint8_t* const out = z.next_out;
      const uint32_t room = z.avail_out;
      StartMember();
      z.next_out = out;
      z.avail_out = room;
      member_ended_ = false;
    }
    if (z.avail_in == 0 && input_.ended()) return status_ = Corrupt();  // a truncated member
    if (!flags_checked_ && member_read_ + z.avail_in > kFlagsAt) {
      if ((z.next_in[kFlagsAt - member_read_] & kReservedFlags) != 0) return status_ = Corrupt();
      flags_checked_ = true;
    }
    const uint32_t before = z.avail_in;
    if (!header_read_) {
      // The whole header, or all the input there is (ISAL_END_INPUT); then the data.
      const int result = isal_read_gzip_header(&z, &header_);
      member_read_ += before - z.avail_in;
      if (result < 0) return status_ = Corrupt();
      header_read_ = result == ISAL_DECOMP_OK;
      continue;
    }
    const int result = isal_inflate(&z);
    member_read_ += before - z.avail_in;
    if (result != ISAL_DECOMP_OK) return status_ = Corrupt();
    if (z.block_state == ISAL_BLOCK_FINISH) member_ended_ = true;
  }
  got = capacity - z.avail_out;
  return status_;
}

}  // namespace

std::unique_ptr<ByteSource> MakeIsalGzipSource(ByteSource& compressed) {
  return std::make_unique<IsalGzipSource>(compressed);
}
