// The plan of a run: what it will do, made once from the settings as typed, with the platform's
// path policy applied here and nowhere else. A run that cannot go ahead gets a Refusal instead.
#pragma once

#include <optional>
#include <string>

#include "command_line.hpp"
#include "file_system.hpp"
#include "status.hpp"

enum class Mode { OneChannel, Map, Fit, List };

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
  std::string map;        // the map file to read (map mode; corrections in fit mode)
  std::string playlist;   // the playlist to read (fit mode)
  std::string write_map;  // where fit mode writes the map it used; empty: nowhere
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
};

// The mode the settings ask for: a listing with --list, a fit with --playlist, a map run with
// --map, else one channel.
Mode ModeOf(const RunSettings& settings);

// The checks every run makes before it opens a file, in order: the settings it needs (the usage
// text), the options it cannot take, the input and, for a map run, the map. Then the plan: the
// paths to open (as typed where the platform keeps letter case, as shown where it does not);
// whether the run is in place (paths typed alike, or alike but for letter case and naming the
// same file); and where the result is written: a temporary file beside the file it replaces,
// with the extension ".~tm" (appended to a name that already has it), for every output that is
// a regular file or none yet. "-" stands for standard input or output, never for a file, so a
// run with it is never in place.
std::optional<Refusal> MakePlan(const RunSettings& settings, FileSystem& files, Plan& plan);

// Where an output that is not the guide's (a written map) goes: a plan of its own that writes
// `path` as the run's plan would write a destination that is not in place, refusing to take
// the place of the run's guide or playlist.
Plan PlanOfOutput(const Plan& run, const std::string& path, FileSystem& files);
