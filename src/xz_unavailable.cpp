// The xz streams of a build without liblzma: there are none, and xz guides are refused.

#include "xz_codec.hpp"

bool HaveXz() {
  return false;
}

std::unique_ptr<ByteSource> MakeXzSource(ByteSource&) {
  return nullptr;
}

std::unique_ptr<ByteSink> MakeXzSink(ByteSink&) {
  return nullptr;
}
