/*
 * Turns raw command-line text into words, the words into a `RunSettings`, and a filled
 * `RunSettings` back into the summary a user reads. The functions share no changing state, only
 * the constant help lines, and the scan copies what it keeps, so the argument views need to live
 * only for the call. The scan judges nothing: numbers, times and clashing options are stored as
 * given, and the checks in plan.cpp refuse them. Help and version requests are questions of their
 * own, because `ScanArguments` has no case for them and would store `--help` as the input's name.
 */
#include "cli/command_line.hpp"

namespace {

// Folds by byte range instead of the C library's `tolower`, so the result does not depend on the
// locale, and the bytes of a UTF-8 letter outside ASCII pass through unchanged.
std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Each round of the outer loop skips separators, then gathers one word that may mix bare and
// quoted stretches. With `prog a"b c"d "" e`, the second word grows from `a` by `b c` and then `d`
// to `ab cd`, the free-standing pair of quotes is skipped, and `e` follows; the result is `ab cd`
// and `e`.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  line = line.substr(0, line.find('\0'));
  // Without the cast, bytes from 128 up would be negative where `char` is signed and would count
  // as separators, cutting UTF-8 names apart.
  const auto separator = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::vector<std::string> words;
  size_t at = 0;
  for (;;) {
    // Separators, and pairs of double quotes standing between arguments.
    for (;;) {
      while (at < line.size() && separator(line[at])) ++at;
      // `at` never passes the line's size, so `substr` cannot throw; at the very end it yields an
      // empty view, which ends the skipping.
      if (line.substr(at, 2) != "\"\"") break;
      at += 2;
    }
    std::string word;
    while (at < line.size() && !separator(line[at])) {
      if (line[at] != '"') {
        word += line[at++];
        continue;
      }
      // A quote with no partner runs to the end of the line: `end` becomes the line's size and
      // `at` lands there too, which ends the word. For a lone quote as the last byte the appended
      // stretch has length 0.
      const size_t close = line.find('"', at + 1);
      const size_t end = close == std::string_view::npos ? line.size() : close;
      word.append(line.substr(at + 1, end - at - 1));
      at = close == std::string_view::npos ? line.size() : close + 1;
    }
    // Pairs of quotes were skipped above, so a word can be empty only at the end of the line or
    // after a lone final quote; stopping here loses no later argument.
    if (word.empty()) break;
    words.push_back(std::move(word));
  }
  // The first word is the program's own name.
  if (!words.empty()) words.erase(words.begin());
  return words;
}

// The two apostrophes are handled independently: `'a b'` gives `a b`, and `Bob'` gives `Bob`
// though nothing opened it. The length limit applies only after a leading apostrophe; a value
// without one keeps its full length.
std::string NormalizeArgument(std::string_view argument, bool lower_case) {
  std::string value = lower_case ? LowerCase(argument) : std::string(argument);
  if (!value.empty() && value.front() == '\'') value = value.substr(1, 255);
  // The emptiness is tested again because a lone `'` is already empty after the line above, and
  // `back()` on an empty string is undefined.
  if (!value.empty() && value.back() == '\'') value.pop_back();
  return value;
}

// One pass from left to right, where each branch moves `i` past what it used. For `in.xml --OUTPUT
// Out.xml`, the first word becomes the source, and the second takes the third as its value:
// `DestinationFile` is `Out.xml`, `DestinationPath` is `out.xml`, and `i` ends at 3.
RunSettings ScanArguments(std::span<const std::string_view> arguments) {
  RunSettings settings;
  // An index past the last argument reads as the empty string: an option at the very end sets
  // its field to empty.
  auto value_at = [&](size_t i) {
    return i < arguments.size() ? arguments[i] : std::string_view();
  };

  size_t i = 0;
  // An option standing last moves `i` to one past the size, so the test must be `<`; `!=` would
  // run on beyond the end.
  while (i < arguments.size()) {
    // The folded copy serves only to recognise the option; values are read from `arguments`, so
    // their letter case survives.
    const std::string lowered = LowerCase(arguments[i]);
    // What follows the prefix in the same word is ignored: `--outputfile x` equals `--output x`.
    // No option here is a prefix of another, so the order of the branches does not matter now; a
    // new option that begins with an existing one has to be tested before it.
    if (lowered.starts_with("--output")) {
      settings.DestinationFile = NormalizeArgument(value_at(i + 1), false);
      settings.DestinationPath = NormalizeArgument(value_at(i + 1), true);
      i += 2;
    } else if (lowered.starts_with("--from")) {
      settings.FromId = NormalizeArgument(value_at(i + 1), false);
      // The flag is kept apart from the value because `--from ''` leaves `FromId` as empty as if
      // the option had never appeared, and the plan must still see that it did.
      settings.ChannelOptionGiven = true;
      i += 2;
    } else if (lowered.starts_with("--to")) {
      settings.ToId = NormalizeArgument(value_at(i + 1), false);
      settings.ChannelOptionGiven = true;
      i += 2;
    } else if (lowered.starts_with("--display")) {
      settings.DisplayName = NormalizeArgument(value_at(i + 1), false);
      settings.ChannelOptionGiven = true;
      i += 2;
    } else if (lowered.starts_with("--map")) {
      settings.MapFile = NormalizeArgument(value_at(i + 1), false);
      settings.MapPath = NormalizeArgument(value_at(i + 1), true);
      i += 2;
    } else if (lowered.starts_with("--merge")) {
      // Both lists must grow together: the plan uses one index for a guide's shown name and the
      // path it is opened by.
      settings.MergeFiles.push_back(NormalizeArgument(value_at(i + 1), false));
      settings.MergePaths.push_back(NormalizeArgument(value_at(i + 1), true));
      i += 2;
    } else if (lowered.starts_with("--playlist")) {
      settings.PlaylistFile = NormalizeArgument(value_at(i + 1), false);
      settings.PlaylistPath = NormalizeArgument(value_at(i + 1), true);
      i += 2;
    } else if (lowered.starts_with("--write-map")) {
      settings.WriteMapFile = NormalizeArgument(value_at(i + 1), false);
      settings.WriteMapPath = NormalizeArgument(value_at(i + 1), true);
      i += 2;
    } else if (lowered.starts_with("--write-playlist")) {
      settings.WritePlaylistFile = NormalizeArgument(value_at(i + 1), false);
      settings.WritePlaylistPath = NormalizeArgument(value_at(i + 1), true);
      i += 2;
    } else if (lowered.starts_with("--days")) {
      // Stays text here; `PlanRules` checks the digits and the range, and quotes the text in its
      // refusal.
      settings.Days = NormalizeArgument(value_at(i + 1), false);
      settings.DaysGiven = true;
      i += 2;
    } else if (lowered.starts_with("--past-days")) {
      settings.PastDays = NormalizeArgument(value_at(i + 1), false);
      settings.PastDaysGiven = true;
      i += 2;
    } else if (lowered.starts_with("--now")) {
      settings.Now = NormalizeArgument(value_at(i + 1), false);
      settings.NowGiven = true;
      i += 2;
    } else if (lowered.starts_with("--drop")) {
      // An empty name is stored as well, and `PlanRules` refuses it. Letter case is kept, as XML
      // element names are case-sensitive.
      settings.Drops.push_back(NormalizeArgument(value_at(i + 1), false));
      i += 2;
    } else if (lowered.starts_with("--fill")) {
      settings.Fill = NormalizeArgument(value_at(i + 1), false);
      settings.FillGiven = true;
      i += 2;
    } else if (lowered.starts_with("--threads")) {
      settings.Threads = NormalizeArgument(value_at(i + 1), false);
      settings.ThreadsGiven = true;
      i += 2;
    } else if (lowered.starts_with("--only-mapped")) {
      // A flag moves on by one word only, so the word after it is read as an argument in its own
      // right.
      settings.OnlyMapped = true;
      i += 1;
    } else if (lowered.starts_with("--list")) {
      settings.List = true;
      i += 1;
    } else {
      // Only words in argument position get here: in `--from --odd`, `--odd` is the value of
      // `--from`. A bare `--` is not recorded, nor is `-`, which stands for standard input. The
      // word still becomes the source below, and a later plain word replaces it there while
      // `UnknownOption` keeps the first one.
      if (lowered.starts_with("--") && lowered.size() > 2 && settings.UnknownOption.empty()) {
        settings.UnknownOption = std::string(arguments[i]);
      }
      settings.SourceFile = NormalizeArgument(arguments[i], false);
      settings.SourcePath = NormalizeArgument(arguments[i], true);
      i += 1;
    }
  }
  return settings;
}

// Compared exactly, unlike the options: `--HELP` or `--helpme` does not ask for help. The size is
// tested first, which makes the indexing valid for an empty list.
bool AsksForHelp(std::span<const std::string_view> arguments) {
  return arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h");
}

bool AsksForOptionsHelp(std::span<const std::string_view> arguments) {
  return arguments.size() == 2 && (arguments[0] == "--help" || arguments[0] == "-h") &&
         arguments[1] == "options";
}

bool AsksForVersion(std::span<const std::string_view> arguments) {
  return arguments.size() == 1 && arguments[0] == "--version";
}

std::string VersionText() {
  // The literals are joined at compile time, so `TUNEMENDER_VERSION` has to be defined as a string
  // literal.
  return "tunemender " TUNEMENDER_VERSION "\r\n";
}

namespace {

// The help's lines, shared with the usage text of each mode.
constexpr std::string_view kOneForm =
    "  tunemender INPUT --from ID1 --to ID2 [--display NAME] --output OUTPUT\r\n";
constexpr std::string_view kMapForm =
    "  tunemender INPUT [--map MAP [--only-mapped]] [RULES] --output OUTPUT\r\n";
constexpr std::string_view kFitForm =
    "  tunemender INPUT --playlist M3U [--map MAP] [--write-map FILE] [--output OUT]\r\n";
constexpr std::string_view kListForm = "  tunemender INPUT --list\r\n";
constexpr std::string_view kMergeForm =
    "  tunemender INPUT --merge GUIDE2 [--merge GUIDE3 ...] [--map MAP] --output OUT\r\n";
// Appears in the help and in the usage texts of the map, fit and merge runs, so an edit shows in
// all four. Each of these constants ends with its own CR LF, since they are joined with nothing
// between them.
constexpr std::string_view kMapLines =
    "--map MAP      lines of OLD<tab>NEW[<tab>NAME[<tab>SHIFT]]: exact ids, any\r\n"
    "               layout; an OLD on several lines is cloned; SHIFT is +H or -H:MM.\r\n"
    "--only-mapped  leave out the channels MAP does not name, with their programmes.\r\n";
constexpr std::string_view kFitLines =
    "--playlist     keep and move the channels the M3U's entries match (by tvg-id,\r\n"
    "               then by name); MAP wins; --write-map/--write-playlist save them.\r\n";
constexpr std::string_view kMergeLines =
    "--merge GUIDE  by priority, INPUT first: lower guides fill gaps (M3U too).\r\n";
// Used by the listing's usage text alone; the full help shows just the form `kListForm`.
constexpr std::string_view kListLines =
    "--list         a table of the guide's channels on standard output.\r\n";

}  // namespace

std::string HelpText() {
  // The views are wrapped in `std::string` because `+` is not defined between a string literal and
  // a `string_view`.
  return "Usage:\r\n" + std::string(kOneForm) + std::string(kMapForm) + std::string(kFitForm) +
         std::string(kMergeForm) + std::string(kListForm) +
         "A guide may be - (standard input or output; then the console goes to standard\r\n"
         "error), plain, gzip, xz or zip; OUTPUT equal to INPUT changes it in place, and\r\n"
         "an OUTPUT named *.gz or *.xz is compressed so.\r\n"
         "--from, --to   one channel: ID1 matches as a prefix (X.us moves X.us@HD too),\r\n"
         "               one change a line, NAME into bare <display-name> tags only.\r\n" +
         std::string(kMapLines) + std::string(kFitLines) + std::string(kMergeLines) +
         "RULES: --days --past-days --now --drop --fill, in: tunemender --help options\r\n"
         "--threads N    threads for gzip, xz and writing (default: processors, up to 8).\r\n"
         "Options match by a prefix, in any letter case. The result goes to OUTPUT's name\r\n"
         "with the extension .~tm, renamed over OUTPUT at the end. Exit status: 0 done,\r\n"
         "1 failure (report on standard error), 2 nothing done (usage, missing input, bad\r\n"
         "map or playlist, OUTPUT being written), 128+N signal N.  More: man tunemender\r\n";
}

// The ranges are plain text here: 0 to 366 days and 1 to 24 hours repeat the limits `PlanRules`
// checks, and have to change together with them.
std::string OptionsHelpText() {
  return "Options by mode, each matched by a prefix in any letter case:\r\n"
         "Runs that write a guide but the single-channel one (--map, --playlist, --merge,\r\n"
         "or RULES alone) repair its text: a bare & or < becomes a reference, control\r\n"
         "bytes go. Their RULES:\r\n"
         "  --days N       keep the programmes that end after NOW and start before NOW\r\n"
         "                 + N days (0 to 366); a programme without a stop by its start\r\n"
         "  --past-days N  keep those that ended after NOW - N days too (alone: drop only\r\n"
         "                 what ended before that)\r\n"
         "  --now TIME     NOW as an XMLTV time (zone optional: UTC), else the clock\r\n"
         "  --drop NAME    leave out programmes' NAME children (desc, credits, icon...);\r\n"
         "                 repeatable; a programme keeps its title\r\n"
         "--map MAP:       --only-mapped leaves out the channels MAP does not name\r\n"
         "--playlist M3U:  --map MAP corrects the matching; --write-map FILE writes the\r\n"
         "                 map used; --write-playlist FILE the M3U with each matched\r\n"
         "                 entry's tvg-id set to its channel's id in the guide written\r\n"
         "  --fill HOURS   a channel and programmes of HOURS (1 to 24) titled with its\r\n"
         "                 name for each entry no guide has (needs --output)\r\n"
         "                 An entry's tvg-shift (hours) shifts its channel's times.\r\n"
         "--merge GUIDE:   repeatable; the highest guide that has a channel gives it, the\r\n"
         "                 lower ones fill the gaps in its programmes\r\n"
         "--threads N:     every run; 1 to 64.  More: man tunemender\r\n";
}

std::string MapUsageText() {
  return "Usage:\r\n" + std::string(kMapForm) + std::string(kMapLines);
}

std::string FitUsageText() {
  return "Usage:\r\n" + std::string(kFitForm) + std::string(kFitLines) + std::string(kMapLines);
}

std::string ListUsageText() {
  return "Usage:\r\n" + std::string(kListForm) + std::string(kListLines);
}

std::string MergeUsageText() {
  return "Usage:\r\n" + std::string(kMergeForm) + std::string(kMergeLines) + std::string(kMapLines);
}

std::string UsageText() {
  // Stands alone and takes nothing from `kOneForm`, so a change to the single-channel form has to
  // be made in both places.
  return "Enter parameters:\r\n"
         "Tunemender INPUTFILE --from ID1 --to ID2 [--display DISP] --output OUTPUTFILE\r\n"
         "\r\n"
         " Tunemender replaces the channel ID ID1 to ID2 and writes OUTPUTFILE.\r\n"
         " If specified DISP is written as the new display name for that channel.\r\n";
}

namespace {

// The programme rules and placeholders, a line each as given.
std::string RulesSummary(const RunSettings& settings) {
  std::string text;
  // The flags decide, not the texts, and the values appear as given, not as the plan computed
  // them. With no rule set the result is empty and adds nothing to the summary it is appended to.
  if (settings.DaysGiven) text += "Days: " + settings.Days + "\r\n";
  if (settings.PastDaysGiven) text += "Past days: " + settings.PastDays + "\r\n";
  if (settings.NowGiven) text += "Now: " + settings.Now + "\r\n";
  // All names share one line: `desc` and `icon` give `Drop: desc icon`.
  if (!settings.Drops.empty()) {
    text += "Drop:";
    for (const std::string& name : settings.Drops) text += " " + name;
    text += "\r\n";
  }
  if (settings.FillGiven) text += "Fill: " + settings.Fill + "\r\n";
  return text;
}

}  // namespace

std::string MapSummaryText(const RunSettings& settings) {
  // A run of the programme rules alone has no map.
  std::string text = "Source: " + settings.SourcePath + "\r\n" +  //
                     "Destination: " + settings.DestinationPath + "\r\n";
  if (!settings.MapPath.empty()) text += "Map: " + settings.MapPath + "\r\n";
  return text + RulesSummary(settings);
}

std::string MergeSummaryText(const RunSettings& settings) {
  std::string text = "Source: " + settings.SourcePath + "\r\n";
  // The order of the lines is the order of priority: the source first, then the guides as they
  // were given.
  for (const std::string& merged : settings.MergePaths) text += "Merge: " + merged + "\r\n";
  text += "Destination: " + settings.DestinationPath + "\r\n";
  if (!settings.MapPath.empty()) text += "Map: " + settings.MapPath + "\r\n";
  return text + RulesSummary(settings);
}

std::string FitSummaryText(const RunSettings& settings) {
  // A fit that writes no guide has no destination line.
  std::string text = "Source: " + settings.SourcePath + "\r\n";
  for (const std::string& merged : settings.MergePaths) text += "Merge: " + merged + "\r\n";
  if (!settings.DestinationPath.empty()) {
    text += "Destination: " + settings.DestinationPath + "\r\n";
  }
  text += "Playlist: " + settings.PlaylistPath + "\r\n";
  if (!settings.MapPath.empty()) text += "Map: " + settings.MapPath + "\r\n";
  if (!settings.WriteMapPath.empty()) text += "Write map: " + settings.WriteMapPath + "\r\n";
  if (!settings.WritePlaylistPath.empty()) {
    text += "Write playlist: " + settings.WritePlaylistPath + "\r\n";
  }
  return text + RulesSummary(settings);
}

// Prints its five lines even when a value is empty, so a run without `--display` ends with a bare
// `DisplayName: `. It has no rules part: settings with `--days`, `--past-days`, `--drop` or
// `--fill` are never planned as `Mode::OneChannel`.
std::string ChannelSummaryText(const RunSettings& settings) {
  return "Source: " + settings.SourcePath + "\r\n" +            //
         "Destination: " + settings.DestinationPath + "\r\n" +  //
         "from: " + settings.FromId + "\r\n" +                  //
         "to: " + settings.ToId + "\r\n" +                      //
         "DisplayName: " + settings.DisplayName + "\r\n";
}
