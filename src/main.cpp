// The tool's entry point: the run from the first argument to the exit status.

#include <cerrno>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "channel_map.hpp"
#include "command_line.hpp"
#include "file_stream.hpp"
#include "line_pass.hpp"
#include "line_reader.hpp"
#include "line_writer.hpp"
#include "platform.hpp"
#include "stream_format.hpp"

namespace {

constexpr size_t kConsoleBlock = 128;  // console output to a file or pipe goes in such blocks
// The output goes out in writes of 1 MiB: fewer, larger writes measured 3-5% faster than 256 KiB.
constexpr size_t kOutputBlock = 1024 * 1024;
// A compressor takes the text in any steps; smaller ones keep memory down.
constexpr size_t kCompressedOutputBlock = 256 * 1024;
// The largest map the tool holds (some three million mappings): the map keeps its texts, and
// their escaped forms, in 32-bit offsets.
constexpr size_t kLargestMap = size_t{128} << 20;

// An orderly end that did no work: after the summary, an empty line and the error; status 2.
Status Refuse(LineWriter& console, const std::string& error, int& exit_status) {
  exit_status = 2;
  return console.WriteText("\r\nError: " + error + "\r\n");
}

// The whole text of the map file at `path`.
Status ReadMapFile(const std::string& path, std::string& text) {
  FileHandle file = kNoFile;
  uint64_t size = 0;
  if (Status s = OpenToRead(path, file, size, Step::OpenMap); !s.ok()) return s;
  if (size > kLargestMap) return Status::Failed(Step::ReadMap, EFBIG);
  // Room for the whole file and one byte more, which tells its end without growing the text.
  text.resize(static_cast<size_t>(size) + 1);
  FileSource source(file, Step::ReadMap);
  size_t used = 0;
  for (;;) {
    if (used == text.size()) {  // the file grew since it was opened
      if (text.size() > kLargestMap) return Status::Failed(Step::ReadMap, EFBIG);
      text.resize(text.size() * 2);
    }
    size_t got = 0;
    if (Status s = source.Read(text.data() + used, text.size() - used, got); !s.ok()) return s;
    if (got == 0) break;
    used += got;
  }
  text.resize(used);
  return CloseFile(file, Step::CloseMap);
}

using LinePass = std::function<Status(LineReader&, LineWriter&)>;

// The work on the files, the same for every kind of run: open the input and tell its format,
// create the output, run `pass` from the one to the other, close both, and finish an in-place
// run by putting the result in the input's place.
Status RewriteGuide(RunSettings& settings, LineWriter& console, int& exit_status,
                    const LinePass& pass) {
  // Output path equal to the input path (typed alike, or differing in letter case only and
  // naming the same file): write a temporary file and move it into the input's place at the end.
  settings.InPlace = settings.SourceFile == settings.DestinationFile ||
                     (settings.SourcePath == settings.DestinationPath &&
                      IsSameFile(settings.SourceFile, settings.DestinationFile));
  if (settings.InPlace) settings.DestinationFile = TemporaryPath(settings.DestinationFile);

  // Open the input; only then create the output, which must not be the input itself.
  InputFile input;
  FileHandle output = kNoFile;
  if (Status s = OpenInput(settings.SourceFile, input); !s.ok()) return s;

  // What the input holds is told by its first bytes, not by its name; a format the tool cannot
  // rewrite is refused before any output exists.
  FileSource input_file(input.handle);
  PeekedSource peeked(input_file);
  if (Status s = peeked.Peek(); !s.ok()) return s;
  const StreamFormat input_format = DetectFormat(peeked.peeked());
  if (!CanRewrite(input_format)) {
    return Refuse(console,
                  "Source file is compressed as " + std::string(FormatName(input_format)) +
                      ", which this tool cannot read",
                  exit_status);
  }
  // The output is compressed as its name asks; an in-place result keeps the input's format.
  const StreamFormat output_format =
      settings.InPlace ? input_format : FormatOfName(settings.DestinationPath);
  if (!CanRewrite(output_format)) {
    return Refuse(console,
                  "Destination file would be compressed as " +
                      std::string(FormatName(output_format)) + ", which this tool cannot write",
                  exit_status);
  }

  if (Status s = CreateOutput(settings.DestinationFile, input, output); !s.ok()) return s;

  // The line pass, over the text of the input and into the output's format.
  FileSink output_file(output);
  const std::unique_ptr<ByteSource> source = TextSource(input_format, peeked);
  const std::unique_ptr<ByteSink> sink = TextSink(output_format, output_file);
  LineReader reader(*source);
  LineWriter writer(
      *sink, output_format == StreamFormat::Plain ? kOutputBlock : kCompressedOutputBlock, false);
  if (Status s = pass(reader, writer); !s.ok()) return s;

  // Close the input, then the output; an in-place result is made durable first.
  if (Status s = CloseInput(input.handle); !s.ok()) return s;
  if (Status s = writer.Flush(); !s.ok()) return s;
  if (Status s = sink->Finish(); !s.ok()) return s;
  if (Status s = FinishOutput(output, settings.InPlace, input); !s.ok()) return s;

  // An in-place run ends by putting the result in the input's place in one rename.
  if (settings.InPlace) return ReplaceInput(settings.DestinationFile, settings.SourceFile);
  return Status::Ok();
}

// A run that moves one channel: --from, --to and perhaps --display.
Status MoveOneChannel(RunSettings& settings, LineWriter& console, int& exit_status) {
  // Incomplete settings: the usage text tells what is needed. A run that did no work says so
  // in its exit status, so that a script can tell.
  if (settings.SourcePath.empty() || settings.DestinationPath.empty() || settings.FromId.empty() ||
      settings.ToId.empty()) {
    exit_status = 2;
    return console.WriteText(UsageText());
  }

  // A missing source ends the run before any file is opened or created.
  if (!IsExistingFile(settings.SourceFile)) {
    return Refuse(console, "Source file does not exist", exit_status);
  }

  const LinePassSettings pass{settings.FromId, settings.ToId, settings.DisplayName};
  return RewriteGuide(settings, console, exit_status, [&](LineReader& reader, LineWriter& writer) {
    return RewriteLines(reader, writer, pass);
  });
}

// A run that moves every channel of a map file in one pass.
Status MoveByMap(RunSettings& settings, LineWriter& console, int& exit_status) {
  if (settings.SourcePath.empty() || settings.DestinationPath.empty()) {
    exit_status = 2;
    return console.WriteText(UsageText());
  }
  if (settings.ChannelOptionGiven) {
    return Refuse(console, "--map cannot be combined with --from, --to or --display", exit_status);
  }
  if (!IsExistingFile(settings.SourceFile)) {
    return Refuse(console, "Source file does not exist", exit_status);
  }
  if (!IsExistingFile(settings.MapFile)) {
    return Refuse(console, "Map file does not exist", exit_status);
  }

  // The whole map is read and checked before the guide is opened.
  std::string text;
  if (Status s = ReadMapFile(settings.MapFile, text); !s.ok()) return s;
  ChannelMap map;
  if (MapError error; !map.Parse(std::move(text), error)) {
    return Refuse(console,
                  settings.MapPath + " line " + std::to_string(error.line) + ": " + error.reason,
                  exit_status);
  }

  if (Status s = RewriteGuide(settings, console, exit_status,
                              [&](LineReader& reader, LineWriter& writer) {
                                return RewriteLinesByMap(reader, writer, map);
                              });
      !s.ok() || exit_status != 0) {
    return s;
  }
  return console.WriteText("Moved " + std::to_string(map.SeenCount()) + " of " +
                           std::to_string(map.size()) + " channels.\r\n");
}

// The run; an orderly end that did no work sets `exit_status`, a failure returns its Status.
Status Run(std::span<const std::string_view> arguments, LineWriter& console, int& exit_status) {
  // No arguments at all, or a plain request for help: the usage text alone.
  if (arguments.empty() || AsksForHelp(arguments)) return console.WriteText(UsageText());
  if (AsksForVersion(arguments)) return console.WriteText(VersionText());

  // Announce the run and show the settings as they were understood.
  if (Status s = console.WriteText("Running...\r\n\r\n"); !s.ok()) return s;
  RunSettings settings = ScanArguments(arguments);
  if (Status s = console.WriteText(SummaryText(settings)); !s.ok()) return s;
  // Where file names ignore letter case, the files are opened by the paths as shown.
  if (!OpensPathsAsTyped()) {
    settings.SourceFile = settings.SourcePath;
    settings.DestinationFile = settings.DestinationPath;
    settings.MapFile = settings.MapPath;
  }

  if (!settings.MapPath.empty()) return MoveByMap(settings, console, exit_status);
  return MoveOneChannel(settings, console, exit_status);
}

// Writes out what waits for the console, then the report on standard error; the exit status 1.
int ReportFailure(Status failure, LineWriter& console, std::string_view module) {
  // A console that fails here as well changes nothing: the first failure is the one reported.
  console.Flush();
  WriteAll(StandardError(), ForConsole(FailureReport(failure, module)), Step::ConsoleWrite);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  const std::string module = ModuleName(argc > 0 ? argv[0] : nullptr);

  // The console: line by line on a terminal, in blocks otherwise.
  FileSink console_sink(StandardOutput(), Step::ConsoleWrite);
  LineWriter console(console_sink, kConsoleBlock, IsTerminal(StandardOutput()));

  // Standard output must be open before any file could be given its descriptor.
  if (Status s = CheckConsole(); !s.ok()) return ReportFailure(s, console, module);

  // The arguments as a list, split from one string where the system hands over only that.
  std::string line;
  const std::vector<std::string> words =
      CommandLineAsOneString(line) ? SplitCommandLine(line)
                                   : std::vector<std::string>(argv + (argc > 0), argv + argc);
  const std::vector<std::string_view> arguments(words.begin(), words.end());
  int exit_status = 0;
  if (Status s = Run(arguments, console, exit_status); !s.ok()) {
    return ReportFailure(s, console, module);
  }

  // What is still buffered for the console goes out at the end of the run.
  if (Status s = console.Flush(); !s.ok()) return ReportFailure(s, console, module);
  return exit_status;
}
