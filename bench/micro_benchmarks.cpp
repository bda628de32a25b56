// Micro-benchmarks of the line reader, the line rules as a stream, the writer and the two rewrite
// steps, on lines shaped like those of a real guide. Run: build/bench/micro_benchmarks

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/file_stream.hpp"
#include "line_pass/channel_rewrite.hpp"
#include "line_pass/line_pass.hpp"
#include "maps/playlist_fit.hpp"
#include "streams/line_ends.hpp"

namespace {

const std::vector<std::string> kLines = {
    R"(  <programme start="20261222180000 +0000" stop="20261222183000 +0000" channel="ch0042.epg.example">)",
    R"(    <title lang="en">Programme number 123456</title>)",
    R"(    <sub-title lang="en">Episode 7</sub-title>)",
    R"(    <desc lang="en">A long description of programme 123456, telling who is in it, what happens, and why anyone would want to watch it at this hour of the night.</desc>)",
    R"(    <category lang="en">Drama</category>)",
    R"(  </programme>)",
};

// About `size` bytes of guide lines, ended by `eol`.
std::string GuideText(size_t size, const std::string& eol) {
  std::string text;
  while (text.size() < size) {
    for (const std::string& line : kLines) text += line + eol;
  }
  return text;
}

int MemoryFile(const std::string& bytes) {
  const int fd = memfd_create("bench", MFD_CLOEXEC);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  return fd;
}

void BM_LineReader(benchmark::State& state) {
  const std::string text = GuideText(16 << 20, state.range(0) ? "\r\n" : "\n");
  const int fd = MemoryFile(text);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    FileSource source(SystemFiles(), fd);
    LineReader reader(source);
    std::string_view line;
    size_t lines = 0;
    while (reader.ReadLine(line) == LineReader::Result::Line) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  close(fd);
}
BENCHMARK(BM_LineReader)->Arg(0)->Arg(1)->ArgName("crlf");

// The line rules as a stream, as a map run reads its guide: from the file into blocks of
// 256 KiB with every line ended by CR LF.
void BM_LineEndSource(benchmark::State& state) {
  const std::string text = GuideText(16 << 20, state.range(0) ? "\r\n" : "\n");
  const int fd = MemoryFile(text);
  std::vector<char> block(256 * 1024);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    FileSource source(SystemFiles(), fd);
    LineEndSource lines(source);
    size_t got = 0, total = 0;
    do {
      if (!lines.Read(block.data(), block.size(), got).ok()) std::abort();
      total += got;
    } while (got > 0);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  close(fd);
}
BENCHMARK(BM_LineEndSource)->Arg(0)->Arg(1)->ArgName("crlf");

void BM_LineWriter(benchmark::State& state) {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  FileSink sink(SystemFiles(), fd);
  LineWriter writer(sink, 256 * 1024, false);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& line : kLines) {
      benchmark::DoNotOptimize(writer.WriteLine(line));
      bytes += line.size() + 2;
    }
  }
  benchmark::DoNotOptimize(writer.Flush());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  close(fd);
}
BENCHMARK(BM_LineWriter);

void BM_ChannelIdStep(benchmark::State& state) {
  bool in_channel = false;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& line : kLines) {
      benchmark::DoNotOptimize(
          FindChannelIdSplice(line, in_channel, "ch0007.epg.example", "moved.example"));
      bytes += line.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ChannelIdStep);

void BM_DisplayNameStep(benchmark::State& state) {
  const std::vector<std::string> lines = {R"(    <display-name lang="en">Channel 7</display-name>)",
                                          R"(    <display-name>7 Channel</display-name>)",
                                          R"(    <icon src="http://logos/7.png" />)"};
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      benchmark::DoNotOptimize(FindDisplayNameSplice(line, true, "Moved"));
      bytes += line.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_DisplayNameStep);

// The whole pass, memory file to /dev/null: what is left once the disk is out of the way. With
// absent, the channel moved is in no line, as in a guide of thousands of channels, where nearly
// every line passes the rule by.
void BM_LinePass(benchmark::State& state) {
  const std::string text = GuideText(16 << 20, "\n");
  const int in = MemoryFile(text);
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) {
    lseek(in, 0, SEEK_SET);
    FileSource source(SystemFiles(), in);
    FileSink sink(SystemFiles(), out);
    LineReader reader(source);
    LineWriter writer(sink, 256 * 1024, false);
    ChannelRule rule(state.range(0) ? "ch9999.epg.example" : "ch0042.epg.example", "moved", "");
    benchmark::DoNotOptimize(RunLinePass(reader, writer, rule));
    benchmark::DoNotOptimize(writer.Flush());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  close(in);
  close(out);
}
BENCHMARK(BM_LinePass)->Arg(0)->Arg(1)->ArgName("absent");

// A fit's whole match: 20,000 guide channels, indexed, against 5,000 playlist entries, a third
// of them by id, a third by id in another letter case, a third by name; with explain, the
// entries that match nothing (one in ten) get their nearest channels too.
void BM_PlaylistMatch(benchmark::State& state) {
  std::vector<GuideChannel> channels;
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    channels.push_back({"ch" + n + ".example.uk", {"Channel " + n + " HD", n + " Channel", n}});
  }
  std::vector<PlaylistEntry> entries;
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i * 4);
    PlaylistEntry e;
    e.line = static_cast<size_t>(i);
    if (i % 10 == 9) {
      e.title = "Elsewhere " + n;
    } else if (i % 3 == 0) {
      e.tvg_id = "ch" + n + ".example.uk";
    } else if (i % 3 == 1) {
      e.tvg_id = "CH" + n + ".Example.UK";
    } else {
      e.tvg_name = "UK: Channel " + n + " FHD";
    }
    entries.push_back(e);
  }
  const bool explain = state.range(0) != 0;
  for (auto _ : state) {
    PlaylistFit fit(entries, nullptr);
    std::string text = fit.MapText(channels, explain);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_PlaylistMatch)->Arg(0)->Arg(1)->ArgName("explain")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
