// The file work of a run, in one room: open the guide and tell its format, create the output,
// run a pass from the one to the other, commit the output and put an in-place result in the
// input's place; and read a small whole file (the map). It returns a Status or a Refusal and
// never prints.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "files/run_plan.hpp"
#include "platform/file_system.hpp"
#include "platform/status.hpp"
#include "streams/end_mark.hpp"
#include "streams/line_reader.hpp"
#include "streams/line_writer.hpp"

// What the work of a run came to: a failure for the report, a refusal (an orderly end that did
// no work), or neither, with the lines the run reports after its summary.
struct Outcome {
  Status failure;
  std::optional<Refusal> refusal;
  std::string report;  // each line ended by CR LF

  // What a step came to: a completed one (`status` ok) or a failed one.
  static Outcome Of(Status status) { return {status, std::nullopt, ""}; }
  static Outcome Failed(Status failure) { return {failure, std::nullopt, ""}; }
  static Outcome Refused(std::string message) {
    return {Status::Ok(), Refusal{std::move(message), false}, ""};
  }
  // The run ends here: it failed or was refused.
  bool Stopped() const { return !failure.ok() || refusal.has_value(); }
};

// A pass over the text as a byte stream: it cuts the text itself.
using TextPass = std::function<Status(ByteSource&, LineWriter&)>;

// Opens the plan's input and tells its format by its first bytes; refuses a format the tool
// cannot read or an output format it cannot write before any output exists; creates the output
// (which must not be the input itself, nor the map or playlist), unless the plan only reads;
// runs `pass`; closes the input, then the output; and for
// an in-place run makes the result durable and renames it over the input.
//
// What the pass puts in `end` (may be null) is heard before the output is committed: a refusal
// ends the run with it (the output is removed unseen, every file stays as it was); a 0x1A that
// ended the text is looked at (the file's text read again from its start, or for standard input
// what the pass counted) and, when more than line ends followed it, the Outcome's report says so,
// or, where the result would replace a file, the run is refused with that line.
struct PassEnd {
  std::optional<Refusal> refusal;
  EndMark end_mark;
};
Outcome RewriteGuideText(const Plan& plan, FileSystem& files, const TextPass& pass,
                         PassEnd* end = nullptr);

// A file written whole at the end of a run (the map a fit writes), as a guide's result is
// written: to a temporary file renamed over its plan's destination, or straight to what is no
// regular file. It is created with the run's other outputs, before the guide is touched, so that
// a refusal never follows a write; whatever way the run ends before Write, its temporary file
// goes.
class OutputFile;
class WholeFile {
 public:
  WholeFile(FileSystem& files, const Plan& plan);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // A refusal when another run holds its temporary name or something else is there.
  Outcome Create();
  // Writes `text` as the whole file and puts it in its place.
  Outcome Write(std::string_view text);

 private:
  FileSystem& files_;
  std::unique_ptr<OutputFile> output_;
};

// A small file read whole (the map, the playlist): the most bytes it may hold, and the steps its
// failures are reported as.
struct SmallFile {
  size_t limit;
  Step open, read, close;
};
inline constexpr SmallFile kMapFile{size_t{128} << 20, Step::OpenMap, Step::ReadMap,
                                    Step::CloseMap};
inline constexpr SmallFile kPlaylistFile{size_t{64} << 20, Step::OpenPlaylist, Step::ReadPlaylist,
                                         Step::ClosePlaylist};

// The whole text of the file at `path`, refused with `kind.read` and error 27 (file too large)
// past `kind.limit` bytes.
Status ReadSmallFile(FileSystem& files, const std::string& path, const SmallFile& kind,
                     std::string& text);
