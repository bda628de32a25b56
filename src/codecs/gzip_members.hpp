// The rule for what may follow a member of a gzip file, which both gzip readers (zlib's and
// ISA-L's) keep alike: the file's end, another member, or zero bytes to the end (as tape and block
// devices leave, and as gzip takes them); anything after such zero bytes is damage.
#pragma once

#include <cstdint>

enum class AfterMember {
  End,     // the file ends here
  ReadOn,  // nothing but zero bytes so far: more input tells
  Next,    // another member begins at the input's next byte
  Damage,  // bytes after the zero padding
};

// Looks at the input after a member: `next`/`avail`, what is read and not yet used, passed over
// as far as it is zero bytes; `ended`, whether the input has no more; `padding`, kept by the
// reader from call to call, whether zero bytes came.
template <typename Byte, typename Count>
AfterMember LookAfterMember(Byte*& next, Count& avail, bool ended, bool& padding) {
  if (avail == 0) return ended ? AfterMember::End : AfterMember::ReadOn;
  while (avail > 0 && *next == 0) {
    ++next;
    --avail;
    padding = true;
  }
  if (avail == 0) return AfterMember::ReadOn;
  return padding ? AfterMember::Damage : AfterMember::Next;
}
