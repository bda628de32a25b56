// Runs the tool's line passes over bytes in memory, with chosen block sizes for the reader and
// the writer, and returns what they wrote.
#pragma once

#include <stdexcept>
#include <string>

#include "line_pass.hpp"
#include "memory_stream.hpp"

struct PassOutput {
  std::string bytes;
  Status status;
};

// Runs `pass` from `input` in memory to memory, and returns what it wrote.
template <typename Pass>
PassOutput RunPass(const std::string& input, size_t read_block, size_t write_block, Pass pass) {
  StringSource source(input);
  StringSink sink;
  PassOutput result;
  LineReader reader(source, read_block);
  LineWriter writer(sink, write_block, false);
  result.status = pass(reader, writer);
  if (result.status.ok()) result.status = writer.Flush();
  result.bytes = sink.bytes();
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
