// The plan of a run as data: the mode, the paths to open, where the result goes and how many
// workers there are. The command line's plan (cli/plan.hpp) makes it, before any file is touched;
// the modes and the file work only read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Mode { OneChannel, Map, Fit, List, Merge };

constexpr int kDefaultWorkers = 8;
constexpr int kMostWorkers = 64;

struct Plan {
  Mode mode = Mode::OneChannel;
  std::string source;       // the guide to read
  std::string destination;  // the output as given
  bool in_place = false;    // the destination is the source
  // Where the result goes: written to `temporary` beside `target` (the destination, or the file
  // a link there points to) and renamed over it at the end; or, where `direct`, written straight
  // to the destination, which is no regular file (a pipe, a device, a console).
  bool direct = false;
  std::string target;
  std::string temporary;
  bool replaces = false;  // `target` exists: the result must be on disk before it takes its place
  // The guides merged into the source's (--merge), in priority order after it, and which of
  // them an in-place run replaces: 0 the source, k the k-th merged guide.
  std::vector<std::string> merges;
  size_t replaced = 0;
  std::string map;             // the map file to read (map mode; corrections in fit mode)
  std::string playlist;        // the playlist to read (fit mode)
  std::string write_map;       // where fit mode writes the map it used; empty: nowhere
  std::string write_playlist;  // where fit mode writes the playlist with its tvg-ids
  // No guide is written (fit mode with --write-map alone): the guide is read, not rewritten.
  bool reads_only = false;
  // "-": the guide comes from standard input, or goes to standard output (as plain text, and
  // then the console's lines go to standard error, as they do for an output path that names
  // the file standard output writes to).
  bool from_standard_input = false;
  bool to_standard_output = false;
  bool console_to_error = false;
  // Standard error is a terminal: a long run shows its progress there.
  bool show_progress = false;
  // How many threads compressing and decompressing may use (--threads; by default the
  // processors the process may run on, at most kDefaultWorkers); 1: the pass's thread alone.
  int workers = 1;
  // How the work is spread over threads, decided once with the plan (PlanThreads): a pass in
  // pieces over a guide read from a file has `pass_workers` workers (0: one pass on the run's
  // thread), a merge's guides sharing them (each has as many threads, and no more than
  // `pass_workers` of them all make a piece at once: work/work_budget.hpp); with `stages`, a file's
  // text is read ahead of the pass, its pieces are cut ahead and a plain output is written behind
  // it, a stage each. A guide from a pipe is read directly, as a thread could wait on it after the
  // run failed.
  int pass_workers = 0;
  bool stages = false;
  // The threads of the output's compressor and of the input's decompressor (1: none beside the
  // caller's); beside a pass in pieces, what it leaves of `workers`.
  int codec_workers = 1;
  // Guide `g` (0: the source, k: the k-th merged guide) comes from standard input.
  bool Piped(size_t g) const { return g == 0 ? from_standard_input : merges[g - 1] == "-"; }
  // Guide `g`'s name, as the summary shows it.
  const std::string& GuideName(size_t g) const { return g == 0 ? source_name : merge_names[g - 1]; }
  // What the modes take of the settings: the single channel's ids and name (as typed), the flag
  // of a map run, and the names a refusal or the report shows (as the summary shows them).
  std::string from_id, to_id, display_name;
  bool only_mapped = false;
  std::string map_name, playlist_name;
  std::string source_name;  // the guides' names, as the summary shows them
  std::vector<std::string> merge_names;
  // The run's other outputs (the map and the playlist a fit writes), each planned as an output
  // of its own, with a temporary file of its own, before any file is touched; which of them is
  // the map and which the playlist (SIZE_MAX: none).
  std::vector<Plan> other_outputs;
  size_t map_output = SIZE_MAX, playlist_output = SIZE_MAX;
  // The programmes a run writes: the window (--days, --past-days), in seconds since 1970 UTC,
  // a programme kept when it ends after `window_from` and starts before `window_to`; the run's
  // NOW (--now, or the clock when the plan was made); the children left out (--drop); and the
  // hours of a fit's placeholder programmes (--fill; 0: none).
  bool windowed = false;
  int64_t window_from = INT64_MIN, window_to = INT64_MAX;
  int64_t now = 0;
  std::vector<std::string> drops;
  int fill_hours = 0;
};
