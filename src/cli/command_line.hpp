// The command line: the argument scan that fills the run's settings, and the fixed texts that
// describe them (the usage text, each mode's usage lines, the help, the version and the run
// summaries).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The settings of one run as the user typed them; never changed after the scan. Every field is
// empty when it was not given. What the run makes of them is its plan (plan.hpp).
struct RunSettings {
  // As the summary shows them: paths lower-cased (ASCII only), the rest in their own case.
  std::string SourcePath;
  std::string DestinationPath;
  std::string FromId;
  std::string ToId;
  std::string DisplayName;
  std::string MapPath;            // not empty: a map run, or the corrections of a playlist run
  std::string PlaylistPath;       // not empty: a run that fits the guide to a playlist
  std::string WriteMapPath;       // where a playlist run writes the map it used
  std::string WritePlaylistPath;  // where a playlist run writes the playlist with its tvg-ids
  // Not empty: a merge of these guides into the source's, in priority order after it.
  std::vector<std::string> MergePaths;
  // The programmes a run keeps and how (--days N, --past-days N, --now TIME, --drop NAME, each
  // --drop adding a name), and the placeholders of a fit (--fill HOURS).
  std::string Days;
  std::string PastDays;
  std::string Now;
  std::vector<std::string> Drops;
  std::string Fill;
  bool DaysGiven = false;
  bool PastDaysGiven = false;
  bool NowGiven = false;
  bool FillGiven = false;
  std::string Threads;  // --threads N: the workers a run may use (codecs, reading ahead,
                        // writing behind, a map pass in pieces)

  // The paths as the user typed them (apostrophes stripped, letter case kept), which the files
  // are opened by where the platform keeps letter case.
  std::string SourceFile;
  std::string DestinationFile;
  std::string MapFile;
  std::string PlaylistFile;
  std::string WriteMapFile;
  std::string WritePlaylistFile;
  std::vector<std::string> MergeFiles;

  // --from, --to or --display appeared, whatever its value: a map run refuses them.
  bool ChannelOptionGiven = false;
  // --only-mapped, a flag: a map run leaves out the channels the map does not name.
  bool OnlyMapped = false;
  // --list, a flag: the guide's channels as a table on standard output.
  bool List = false;
  // --threads appeared, whatever its value: an empty one is refused, not taken for the default.
  bool ThreadsGiven = false;
  // The first argument that begins with "--" and is none of the options, as typed: the
  // single-channel run takes it for the input's name, as any other argument; the other runs
  // refuse it.
  std::string UnknownOption;
};

// Splits a command line handed over as one string, as Windows does, into the arguments after
// the program's own name. Bytes 1 to 32 separate arguments and byte 0 ends the line; between
// arguments, two adjacent double quotes are a separator too. Within an argument a double quote
// opens a stretch, to the next double quote or the end of the line, in which separators belong
// to the argument; the quotes themselves never do, and there is no escape byte. An argument that
// comes out empty (a lone quote at the end, say) ends the list: no empty argument is delivered.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Strips one leading apostrophe (then keeps at most the next 255 bytes) and one trailing
// apostrophe; with `lower_case`, folds 'A'..'Z' to 'a'..'z' first. Every other byte is kept.
std::string NormalizeArgument(std::string_view argument, bool lower_case);

// Fills the settings from the arguments that follow the program name. Options are matched as
// case-insensitive prefixes (--output, --from, --to, --display, --map, --merge, --playlist,
// --write-map, --write-playlist, --days, --past-days, --now, --drop, --fill, --threads, tested in
// that order, then the flags --only-mapped and --list, which take no value); the argument after an
// option is always its value, and one past the end reads as empty. Any other argument is the
// source path; the last value given for a field wins, but every --merge adds a guide and every
// --drop a name. Never fails.
RunSettings ScanArguments(std::span<const std::string_view> arguments);

// True when the only argument asks for the usage text (--help or -h) or for the version
// (--version). With other arguments beside them these are taken as paths, like any other word.
bool AsksForHelp(std::span<const std::string_view> arguments);
bool AsksForVersion(std::span<const std::string_view> arguments);
// True for the two arguments "--help options" (or "-h options"): the options by mode.
bool AsksForOptionsHelp(std::span<const std::string_view> arguments);

// The usage text, the version line and the run summaries, each line ended by CR LF: the
// single-channel summary shows the five settings, a map run's the source, the destination and
// the map.
std::string UsageText();
// What --help and -h print: every form and the options they share, the map format, the temporary
// file and the exit statuses, on one screen, pointing to the man page and to the second screen,
// `--help options`, which tells each option of the runs that write a guide, by mode.
std::string HelpText();
std::string OptionsHelpText();
// What a map run, a fit and a listing print when a setting they need is missing: the help's
// lines for that form.
std::string MapUsageText();
std::string FitUsageText();
std::string ListUsageText();
std::string MergeUsageText();
std::string VersionText();
std::string ChannelSummaryText(const RunSettings& settings);
std::string MapSummaryText(const RunSettings& settings);
// A merge's: the source, a line for each merged guide, the destination and the map when given.
std::string MergeSummaryText(const RunSettings& settings);
// A playlist run's: the source, the destination when a guide is written, the playlist, and the
// map read and the map written when they are given.
std::string FitSummaryText(const RunSettings& settings);
