// Whether this build reads and writes xz, and its xz streams if so. A build without liblzma
// (the Windows one) links xz_unavailable.cpp instead, and refuses xz guides by name.
#pragma once

#include <memory>

#include "byte_stream.hpp"

bool HaveXz();

// The xz source and sink (see xz_stream.hpp); null in a build without xz.
std::unique_ptr<ByteSource> MakeXzSource(ByteSource& compressed);
std::unique_ptr<ByteSink> MakeXzSink(ByteSink& file);
