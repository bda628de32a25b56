// Runs the tool's line passes over bytes in memory, with chosen block sizes for the reader and
// the writer, and returns what they wrote.
#pragma once

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "line_pass/channel_rewrite.hpp"
#include "line_pass/line_pass.hpp"
#include "map_pass/map_pass.hpp"
#include "maps/channel_map.hpp"
#include "merge/merge_pass.hpp"
#include "parallel/parallel_map.hpp"
#include "streams/line_ends.hpp"
#include "streams/read_ahead.hpp"
#include "support/memory_stream.hpp"

struct PassOutput {
  std::string bytes;
  Status status;
  size_t seen = 0;  // a map pass: how many mappings had a channel element
};

// Runs `rule` from `input` in memory to memory, and returns what it wrote; with `lent_block`,
// the reader takes the input lent in blocks of that size.
template <typename Rule>
PassOutput RunRulePass(const std::string& input, size_t read_block, size_t write_block, Rule& rule,
                       size_t lent_block = 0) {
  StringSource read(input);
  LendingSource lending(input, lent_block);
  StringSink sink;
  PassOutput result;
  LineReader reader(lent_block > 0 ? static_cast<ByteSource&>(lending) : read, read_block);
  LineWriter writer(sink, write_block, false);
  result.status = RunLinePass(reader, writer, rule);
  if (result.status.ok()) result.status = writer.Flush();
  result.bytes = sink.bytes();
  return result;
}

// What the single-channel mode is given.
struct ChannelSettings {
  std::string_view FromId;  // must not be empty
  std::string_view ToId;
  std::string_view DisplayName;  // empty: no display name is written
};

inline PassOutput RunChannelPass(const std::string& input, const ChannelSettings& settings,
                                 size_t read_block = 256 * 1024, size_t write_block = 256 * 1024,
                                 size_t lent_block = 0) {
  ChannelRule rule(settings.FromId, settings.ToId, settings.DisplayName);
  return RunRulePass(input, read_block, write_block, rule, lent_block);
}

// The pass of a map run with the map `map_text`, which must be a good map; the source hands
// out `read_block` bytes at a time.
inline PassOutput RunMapPass(const std::string& input, const std::string& map_text,
                             size_t read_block = 256 * 1024, size_t write_block = 256 * 1024,
                             bool only_mapped = false, MapCounts* counts = nullptr,
                             size_t ahead_block = 0,
                             const ProgrammeRules& rules = MapPass::NoRules()) {
  ChannelMap map;
  MapError error;
  if (!map.Parse(map_text, error)) throw std::runtime_error("bad map: " + error.reason);
  StringSource source(input, read_block);
  LineEndSource lines(source, read_block);
  StringSink sink;
  LineWriter writer(sink, write_block, false);
  MapPass pass(map, only_mapped, rules);
  PassOutput out;
  // With ahead_block: read ahead in blocks of that size and lent to the pass.
  const std::unique_ptr<ByteSource> ahead =
      ahead_block > 0 ? MakeReadAheadSource(lines, ahead_block) : nullptr;
  out.status = pass.Run(ahead ? *ahead : lines, writer);
  out.bytes = sink.bytes();
  out.seen = pass.counts().SeenCount();
  if (counts != nullptr) *counts = pass.counts();
  return out;
}

// The pass of a map run on `workers` workers, reading the guide in blocks of `block` bytes from
// a source that hands out `chunk` bytes a read and fails from byte `fail_from`; `at_offsets`,
// as from a regular file, each worker reading its own pieces.
inline PassOutput RunMapPassOnWorkers(const std::string& input, const std::string& map_text,
                                      size_t block, int workers, bool only_mapped = false,
                                      MapCounts* counts = nullptr, bool at_offsets = false,
                                      size_t chunk = SIZE_MAX, size_t fail_from = SIZE_MAX,
                                      const ProgrammeRules* rules = nullptr) {
  ChannelMap map;
  MapError error;
  if (!map.Parse(map_text, error)) throw std::runtime_error("bad map: " + error.reason);
  StringSource source(input, chunk);
  source.FailFrom(fail_from);
  if (at_offsets) source.ReadAtToo();
  StringSink sink;
  LineWriter writer(sink, 4096, false);
  MapCounts counted;
  PassOutput out;
  out.status = RunParallelMapPass(map, only_mapped, source, writer,
                                  {workers, block, nullptr, rules}, counted);
  out.bytes = sink.bytes();
  out.seen = counted.SeenCount();
  if (counts != nullptr) *counts = counted;
  return out;
}

// A merge of `guides` (raw texts, the first the highest), each read `chunk` bytes at a time and
// cut into pieces in turn or, with `ahead`, on threads of their own; guide `failing` (if any)
// fails to read from byte `fail_from`; the output's writes fail from the `fail_write`-th.
struct MergeOutput {
  std::string bytes;
  Status status;
  MergeCounts counts;
};
// Reads of another source, each of at most `chunk` bytes (at least the 2 a LineEndSource needs).
class ChunkedSource : public ByteSource {
 public:
  ChunkedSource(ByteSource& inner, size_t chunk)
      : inner_(inner), chunk_(std::max<size_t>(chunk, 2)) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    return inner_.Read(buffer, std::min(capacity, chunk_), got);
  }

 private:
  ByteSource& inner_;
  size_t chunk_;
};

struct MergeOptions {
  size_t chunk = SIZE_MAX;
  bool ahead = false;
  size_t longest_whole = kLongestWholeElement;  // longer elements go in pieces
  size_t failing = SIZE_MAX, fail_from = SIZE_MAX;
  int fail_write = INT32_MAX;
};
inline MergeOutput RunMerge(const std::vector<std::string>& guides,
                            const MergeOptions& options = {}) {
  std::vector<std::unique_ptr<StringSource>> sources;
  std::vector<std::unique_ptr<LineEndSource>> lines;
  std::vector<std::unique_ptr<ChunkedSource>> chunked;
  std::vector<std::unique_ptr<PieceSource>> cut;
  std::vector<PieceSource*> pieces;
  for (size_t g = 0; g < guides.size(); ++g) {
    sources.push_back(std::make_unique<StringSource>(guides[g], options.chunk));
    if (g == options.failing) sources.back()->FailFrom(options.fail_from);
    lines.push_back(std::make_unique<LineEndSource>(*sources.back()));
    // The pieces see the reads' ends too.
    chunked.push_back(std::make_unique<ChunkedSource>(*lines.back(), options.chunk));
    cut.push_back(MakePieceSource(*chunked.back(), options.ahead, options.longest_whole));
    pieces.push_back(cut.back().get());
  }
  StringSink sink;
  sink.FailFromWrite(options.fail_write);
  LineWriter writer(sink, 4096, false);
  MergeOutput out;
  out.status = RunMergePass(pieces, writer, out.counts);
  if (out.status.ok()) out.status = writer.Flush();
  out.bytes = sink.bytes();
  return out;
}
