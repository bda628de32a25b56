// Runs the tool's line passes over bytes in memory, with chosen block sizes for the reader and
// the writer, and returns what they wrote.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "file_stream.hpp"
#include "line_pass.hpp"

struct PassOutput {
  std::string bytes;
  Status status;
};

// Runs `pass` from a file in memory holding `input` to another, and returns what it wrote.
template <typename Pass>
PassOutput RunPass(const std::string& input, size_t read_block, size_t write_block, Pass pass) {
  const int in = memfd_create("pass-input", MFD_CLOEXEC);
  const int out = memfd_create("pass-output", MFD_CLOEXEC);
  if (in < 0 || out < 0) throw std::runtime_error("memfd_create failed");
  if (!WriteAll(in, input, Step::WriteOutput).ok() || lseek(in, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot fill the input");
  }
  PassOutput result;
  {
    FileSource source(in);
    FileSink sink(out);
    LineReader reader(source, read_block);
    LineWriter writer(sink, write_block, false);
    result.status = pass(reader, writer);
    if (result.status.ok()) result.status = writer.Flush();
  }
  const off_t size = lseek(out, 0, SEEK_END);
  result.bytes.resize(static_cast<size_t>(size));
  if (pread(out, result.bytes.data(), result.bytes.size(), 0) != size) {
    throw std::runtime_error("cannot read the output back");
  }
  close(in);
  close(out);
  return result;
}

inline PassOutput RunLinePass(const std::string& input, const LinePassSettings& settings,
                              size_t read_block = 256 * 1024, size_t write_block = 256 * 1024) {
  return RunPass(input, read_block, write_block, [&](LineReader& reader, LineWriter& writer) {
    return RewriteLines(reader, writer, settings);
  });
}

// The pass of a map run with the map `map_text`, which must be a good map.
inline PassOutput RunMapPass(const std::string& input, const std::string& map_text,
                             size_t read_block = 256 * 1024, size_t write_block = 256 * 1024) {
  ChannelMap map;
  MapError error;
  if (!map.Parse(map_text, error)) throw std::runtime_error("bad map: " + error.reason);
  return RunPass(input, read_block, write_block, [&](LineReader& reader, LineWriter& writer) {
    return RewriteLinesByMap(reader, writer, map);
  });
}
