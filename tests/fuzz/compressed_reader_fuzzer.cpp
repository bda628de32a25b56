// Feeds arbitrary bytes to the decompressing sources under the line reader and checks them
// against a one-shot decompression of the same bytes by the library alone: either both fail, or
// the reader yields exactly the lines that the plain reader cuts from the decompressed text. The
// one difference allowed: damage after a 0x1A, which ends the input, is never read.
//
// Input: MODE CHUNK BYTES... MODE picks gzip (even) or xz (odd); CHUNK the size of the pieces
// the file hands out.

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/codec.hpp"
#include "streams/line_reader.hpp"
#include "support/memory_stream.hpp"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Every gzip member of `bytes` in order, by zlib alone; false when they are not all whole. Zero
// bytes after the last member end the file, as gzip takes them.
bool GunzipAll(const std::string& bytes, std::string& text) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) std::abort();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::vector<char> out(1 << 16);
  bool whole = false;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_NO_FLUSH);
    text.append(out.data(), out.size() - z.avail_out);
    if (result == Z_STREAM_END) {
      whole = true;
      if (z.avail_in == 0) break;
      const Bytef* rest = z.next_in;
      if (std::all_of(rest, rest + z.avail_in, [](Bytef b) { return b == 0; })) break;
      inflateReset(&z);
      whole = false;
      continue;
    }
    if (result != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) {
      whole = false;
      break;
    }
  }
  inflateEnd(&z);
  return whole;
}

// Every xz stream of `bytes`, by liblzma alone; false on any error.
bool UnxzAll(const std::string& bytes, std::string& text) {
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&strm, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) std::abort();
  strm.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
  strm.avail_in = bytes.size();
  std::vector<char> out(1 << 16);
  lzma_ret result;
  do {
    strm.next_out = reinterpret_cast<uint8_t*>(out.data());
    strm.avail_out = out.size();
    result = lzma_code(&strm, LZMA_FINISH);
    text.append(out.data(), out.size() - strm.avail_out);
  } while (result == LZMA_OK);
  lzma_end(&strm);
  return result == LZMA_STREAM_END;
}

// The lines `source` yields, and whether the reading ended without a failure.
bool Lines(ByteSource& source, std::vector<std::string>& lines, Status& status) {
  LineReader reader(source, 4096);
  std::string_view line;
  std::string pieces;  // of a line handed out in parts (none, for this reader)
  for (;;) {
    switch (reader.ReadLine(line)) {
      case LineReader::Result::Part:
        pieces.append(line);
        break;
      case LineReader::Result::Line:
        lines.emplace_back(pieces + std::string(line));
        pieces.clear();
        break;
      case LineReader::Result::End:
        return true;
      case LineReader::Result::Failed:
        status = reader.status();
        return false;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  const bool xz = data[0] % 2 == 1;
  const size_t chunk = 1 + data[1] * 17;
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  StringSource file(bytes, chunk);
  std::vector<std::string> lines;
  Status status;
  bool ok;
  {
    const auto source = TextSource(xz ? StreamFormat::Xz : StreamFormat::Gzip, file);
    ok = Lines(*source, lines, status);
  }

  std::string text;
  const bool whole = xz ? UnxzAll(bytes, text) : GunzipAll(bytes, text);
  if (!ok) {
    Check(!whole);
    Check(status.step == Step::Decompress);
    return 0;
  }
  // The first 0x1A ends the input, so damage after it is never read.
  Check(whole || text.find('\x1a') != std::string::npos);
  // The text, as far as the library got, gives the same lines through the plain reader.
  StringSource plain(text);
  std::vector<std::string> plain_lines;
  Status plain_status;
  Check(Lines(plain, plain_lines, plain_status));
  Check(lines == plain_lines);
  return 0;
}
