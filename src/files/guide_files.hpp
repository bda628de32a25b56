// The file work of a run, as three steps: open the guide's text (guide_text.hpp), make the
// output (output_file.hpp), run a pass from the one to the other and commit; and read a small
// whole file (the map, the playlist). It returns an Outcome and never prints.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/run_plan.hpp"
#include "files/outcome.hpp"
#include "files/output_file.hpp"
#include "platform/file_system.hpp"
#include "platform/status.hpp"
#include "streams/end_mark.hpp"
#include "streams/line_reader.hpp"
#include "streams/line_writer.hpp"

// A pass over the text as a byte stream: it cuts the text itself.
using TextPass = std::function<Status(ByteSource&, LineWriter&)>;
// A pass over several guides' texts, in the plan's order: the source's, then each merged one's.
using TextsPass = std::function<Status(std::span<ByteSource* const>, LineWriter&)>;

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
//
// With merged guides, every guide is opened (and any refused) before the output is created, in
// the plan's order; an in-place result keeps the format of the guide it replaces.
struct PassEnd {
  // Set before the run, when the output is to go through a sink of the pass's own (a fit's
  // placeholders): made over the output's sink before the pass, ended in its place.
  std::function<std::unique_ptr<ByteSink>(ByteSink& next)> output_filter;
  std::optional<Refusal> refusal;
  EndMark end_mark;
  // The pass counted what followed the mark itself, to the text's end: the file is not read
  // again.
  bool end_mark_counted = false;
  // The run's other outputs (a written map, a written playlist): once the guide's output is
  // whole, written whole, then put in their places, before the guide takes its own.
  std::function<Outcome()> other_outputs, place_other_outputs;
  // Set by the pass: the output is to be made again, by another run of the pass (a merge that
  // met what it must look at ahead). The output made is removed unseen; nothing is reported.
  bool run_again = false;
  // Set before the pass: each guide's declared encoding, in the plan's order, and whether its
  // text begins blank.
  std::vector<std::string> encodings;
  std::vector<bool> blanks;
};
Outcome RewriteGuideText(const Plan& plan, FileSystem& files, const TextPass& pass,
                         PassEnd* end = nullptr);
Outcome RewriteGuideTexts(const Plan& plan, FileSystem& files, const TextsPass& pass,
                          PassEnd* end = nullptr);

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
