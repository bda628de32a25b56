// The tool's entry point: the process and the console are set up, the run is made, and a failure
// becomes the report on standard error. The only place that prints the report.

#include <string>
#include <string_view>
#include <vector>

#include "app/failure_report.hpp"
#include "app/run.hpp"
#include "cli/command_line.hpp"
#include "files/file_stream.hpp"
#include "platform/platform.hpp"

namespace {

constexpr size_t kConsoleBlock = 128;
// A reader of standard output that went away (`| head`) ends the run as Unix tools end: quietly,
// with the status of SIGPIPE.
constexpr int kReaderGoneStatus = 128 + 13;

// Writes out what waits for the console, then the report on standard error; the exit status 1.
int ReportFailure(Status failure, LineWriter& out, LineWriter& err, std::string_view module,
                  const std::string& file = std::string()) {
  // A console that fails here as well changes nothing: the first failure is the one reported.
  if (IsReaderGone(failure)) {
    (void)err.Flush();
    return kReaderGoneStatus;
  }
  (void)out.Flush();
  (void)err.Flush();
  const std::string report =
      file.empty() ? FailureReport(failure, module) : WriteFailureReport(failure, file);
  (void)WriteBytes(StandardError(), ForConsole(report), Step::ConsoleWrite);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  const std::string module = ModuleName(argc > 0 ? argv[0] : nullptr);

  // The console, written as each text is given, so that nothing waits in it while the run works
  // (an interrupt ends the process where it stands); standard error takes its lines when the
  // guide goes to standard output.
  FileSink out_sink(SystemFiles(), StandardOutput(), Step::ConsoleWrite);
  FileSink err_sink(SystemFiles(), StandardError(), Step::ConsoleWrite);
  LineWriter out(out_sink, kConsoleBlock, true);
  LineWriter err(err_sink, kConsoleBlock, true);

  // Standard output must be open before any file could be given its descriptor.
  if (Status s = CheckConsole(); !s.ok()) return ReportFailure(s, out, err, module);

  // The arguments as a list, split from one string where the system hands over only that.
  std::string line;
  const std::vector<std::string> words =
      CommandLineAsOneString(line) ? SplitCommandLine(line)
                                   : std::vector<std::string>(argv + (argc > 0), argv + argc);
  const std::vector<std::string_view> arguments(words.begin(), words.end());

  const RunEnd end = Run(arguments, SystemFiles(), out, err);
  // What is still buffered for the console goes out at the end of the run.
  Status status = end.failure;
  if (status.ok()) status = out.Flush();
  if (status.ok()) status = err.Flush();
  if (!end.failure.ok()) return ReportFailure(status, out, err, module, end.failed_file);
  return status.ok() ? end.exit_status : ReportFailure(status, out, err, module);
}
