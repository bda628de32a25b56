#include "cli/plan.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "codecs/codec.hpp"
#include "platform/platform.hpp"
#include "xmltv/xmltv_time.hpp"

namespace {

// Whether the numeric zone of `time`, if it has one, lies within the offsets the world uses:
// from -1400 to +1400.
bool UsualOffset(std::string_view time) {
  const size_t sign = time.find_last_of("+-");
  if (sign == std::string_view::npos || sign < 12) return true;
  const std::string_view zone = time.substr(sign + 1);
  return zone.size() == 4 && zone <= "1400";
}

// Whether the settings ask for programme rules or placeholders, which no single-channel run has.
bool RulesGiven(const RunSettings& settings) {
  return settings.DaysGiven || settings.PastDaysGiven || !settings.Drops.empty() ||
         settings.FillGiven;
}

// The mode the settings ask for: a listing with --list, a fit with --playlist, a merge with
// --merge, a map run with --map or with programme rules alone (a map run of an empty map), else
// one channel. Worked out here alone: the run takes the plan's.
Mode ModeOf(const RunSettings& settings) {
  if (settings.List) return Mode::List;
  if (!settings.PlaylistPath.empty()) return Mode::Fit;
  if (!settings.MergePaths.empty()) return Mode::Merge;
  return settings.MapPath.empty() && !RulesGiven(settings) ? Mode::OneChannel : Mode::Map;
}

// A whole number from `lowest` to `highest`, digits only.
bool WholeNumber(const std::string& text, int lowest, int highest, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && text[0] != '-' && error == std::errc() &&
         end == text.data() + text.size() && value >= lowest && value <= highest;
}

// The programme rules and placeholders into the plan, or what is wrong with them.
std::optional<Refusal> PlanRules(const RunSettings& settings, Plan& plan) {
  constexpr int64_t kDay = 24 * 60 * 60;
  int days = 0, past_days = 0;
  if (settings.DaysGiven && !WholeNumber(settings.Days, 0, 366, days)) {
    return Refusal{"bad number of days: " + settings.Days, false};
  }
  if (settings.PastDaysGiven && !WholeNumber(settings.PastDays, 0, 366, past_days)) {
    return Refusal{"bad number of days: " + settings.PastDays, false};
  }
  if (settings.NowGiven) {
    if (!XmltvInstant(settings.Now, plan.now) || !UsualOffset(settings.Now)) {
      return Refusal{"bad time: " + settings.Now, false};
    }
  } else {
    plan.now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  }
  plan.windowed = settings.DaysGiven || settings.PastDaysGiven;
  if (plan.windowed) plan.window_from = plan.now - past_days * kDay;
  if (settings.DaysGiven) plan.window_to = plan.now + days * kDay;
  for (const std::string& name : settings.Drops) {
    if (name == "title") return Refusal{"a programme keeps its title", false};
    if (name.empty()) return Refusal{"--drop needs an element name", false};
  }
  plan.drops = settings.Drops;
  if (settings.FillGiven) {
    if (plan.mode != Mode::Fit) return Refusal{"--fill needs --playlist", false};
    if (settings.DestinationPath.empty()) return Refusal{"--fill needs --output", false};
    if (!WholeNumber(settings.Fill, 1, 24, plan.fill_hours)) {
      return Refusal{"bad number of hours: " + settings.Fill, false};
    }
  }
  return std::nullopt;
}

// Where a result that is not written in place goes: straight to what is no regular file, else
// to a temporary file beside the file it replaces (through links, the file they point to).
void PlanDestination(FileSystem& files, Plan& plan) {
  if (files.KindOf(plan.destination) == PathKind::Other) {
    plan.direct = true;
    return;
  }
  plan.target = files.ResolveLinks(plan.destination);
  plan.temporary = TemporaryPath(plan.target);
  // An output named like a temporary file gets one of its own.
  if (plan.temporary == plan.target) plan.temporary += ".~tm";
  plan.replaces = files.KindOf(plan.target) == PathKind::File;
}

// The checks of the merged guides, after the source's: one guide at most from standard input,
// and every other one there.
std::optional<Refusal> CheckMerges(const RunSettings& settings, const Plan& plan,
                                   FileSystem& files) {
  const size_t piped = std::count(settings.MergePaths.begin(), settings.MergePaths.end(), "-") +
                       (settings.SourcePath == "-" ? 1 : 0);
  if (piped > 1) return Refusal{"Only one guide may be - (standard input)", false};
  for (size_t k = 0; k < plan.merges.size(); ++k) {
    if (plan.merges[k] != "-" && !files.IsExistingFile(plan.merges[k])) {
      return Refusal{"Merged guide does not exist: " + plan.merge_names[k], false};
    }
  }
  return std::nullopt;
}

// The checks of a listing and of a fit, which take other options than the rest.
std::optional<Refusal> CheckListOrFit(const RunSettings& settings, const Plan& plan,
                                      FileSystem& files) {
  if (plan.mode == Mode::List) {
    if (settings.SourcePath.empty()) return Refusal{"", true};
    if (!settings.DestinationPath.empty() || settings.ChannelOptionGiven ||
        !settings.MapPath.empty() || !settings.PlaylistPath.empty() ||
        !settings.WriteMapPath.empty() || !settings.WritePlaylistPath.empty() ||
        settings.OnlyMapped || !settings.MergePaths.empty() || RulesGiven(settings)) {
      return Refusal{"--list takes the guide alone", false};
    }
  } else {
    if (settings.SourcePath.empty() ||
        (settings.DestinationPath.empty() && settings.WriteMapPath.empty() &&
         settings.WritePlaylistPath.empty())) {
      return Refusal{"", true};
    }
    if (settings.ChannelOptionGiven) {
      return Refusal{"--playlist cannot be combined with --from, --to or --display", false};
    }
    if (!settings.WriteMapPath.empty() && settings.WriteMapPath == settings.DestinationPath) {
      return Refusal{"--write-map and --output name the same file", false};
    }
    if (!settings.WritePlaylistPath.empty() &&
        (settings.WritePlaylistPath == settings.DestinationPath ||
         settings.WritePlaylistPath == settings.WriteMapPath)) {
      return Refusal{"--write-playlist names the same file as another output", false};
    }
  }
  if (!plan.from_standard_input && !files.IsExistingFile(plan.source)) {
    return Refusal{"Source file does not exist", false};
  }
  if (std::optional<Refusal> refused = CheckMerges(settings, plan, files)) return refused;
  if (plan.mode == Mode::Fit && !files.IsExistingFile(plan.playlist)) {
    return Refusal{"Playlist file does not exist", false};
  }
  if (!plan.map.empty() && !files.IsExistingFile(plan.map)) {
    return Refusal{"Map file does not exist", false};
  }
  return std::nullopt;
}

// The checks of the other runs, in order.
std::optional<Refusal> CheckSettings(const RunSettings& settings, const Plan& plan,
                                     FileSystem& files) {
  // The options of other runs, which the single-channel usage text would not explain.
  if (plan.map.empty() && settings.OnlyMapped) {
    return Refusal{"--only-mapped needs --map", false};
  }
  if (!settings.WriteMapPath.empty()) return Refusal{"--write-map needs --playlist", false};
  if (!settings.WritePlaylistPath.empty()) {
    return Refusal{"--write-playlist needs --playlist", false};
  }
  // Incomplete settings: the usage text tells what is needed.
  const bool channel_missing =
      plan.mode == Mode::OneChannel && (settings.FromId.empty() || settings.ToId.empty());
  if (settings.SourcePath.empty() || settings.DestinationPath.empty() || channel_missing) {
    return Refusal{"", true};
  }
  if (plan.mode == Mode::Map && settings.ChannelOptionGiven) {
    return Refusal{settings.MapPath.empty()
                       ? "--days, --past-days, --drop and --fill cannot be combined with "
                         "--from, --to or --display"
                       : "--map cannot be combined with --from, --to or --display",
                   false};
  }
  if (plan.mode == Mode::Merge && settings.ChannelOptionGiven) {
    return Refusal{"--merge cannot be combined with --from, --to or --display", false};
  }

  // A missing input (or map) ends the run before any file is opened or created.
  if (!plan.from_standard_input && !files.IsExistingFile(plan.source)) {
    return Refusal{"Source file does not exist", false};
  }
  if (std::optional<Refusal> refused = CheckMerges(settings, plan, files)) return refused;
  if (!plan.map.empty() && !files.IsExistingFile(plan.map)) {
    return Refusal{"Map file does not exist", false};
  }
  return std::nullopt;
}

}  // namespace

Plan PlanOfOutput(const Plan& run, const std::string& path, FileSystem& files) {
  Plan plan;
  plan.mode = run.mode;
  plan.source = run.source;
  plan.from_standard_input = run.from_standard_input;
  // What it must not take the place of, beside the source: the playlist, the merged guides.
  plan.map = run.playlist;
  plan.merges = run.merges;
  plan.destination = path;
  plan.to_standard_output = path == "-";
  if (plan.to_standard_output) {
    plan.direct = true;
    return plan;
  }
  PlanDestination(files, plan);
  return plan;
}

namespace {

// The plan of the guide's own output, with the checks every run makes first.
std::optional<Refusal> PlanGuide(const RunSettings& settings, FileSystem& files, Plan& plan) {
  plan.from_id = settings.FromId;
  plan.to_id = settings.ToId;
  plan.display_name = settings.DisplayName;
  plan.only_mapped = settings.OnlyMapped;
  plan.map_name = settings.MapPath;
  plan.playlist_name = settings.PlaylistPath;
  plan.source_name = settings.SourcePath;
  plan.merge_names = settings.MergePaths;
  plan.mode = ModeOf(settings);
  // Where file names ignore letter case, the files are opened by the paths as shown.
  const bool as_typed = OpensPathsAsTyped();
  plan.source = as_typed ? settings.SourceFile : settings.SourcePath;
  plan.destination = as_typed ? settings.DestinationFile : settings.DestinationPath;
  plan.map = as_typed ? settings.MapFile : settings.MapPath;
  plan.playlist = as_typed ? settings.PlaylistFile : settings.PlaylistPath;
  plan.write_map = as_typed ? settings.WriteMapFile : settings.WriteMapPath;
  plan.write_playlist = as_typed ? settings.WritePlaylistFile : settings.WritePlaylistPath;
  plan.merges = as_typed ? settings.MergeFiles : settings.MergePaths;
  plan.from_standard_input = settings.SourcePath == "-";
  plan.to_standard_output = settings.DestinationPath == "-";
  // When the guide goes to standard output, the console's lines (refusals too) go to standard
  // error, so that standard output carries the guide and nothing else.
  plan.show_progress = IsTerminal(StandardError());
  // A bad worker count is refused after the mode's own checks.
  plan.workers = std::min(UsableProcessors(), kDefaultWorkers);
  std::optional<Refusal> bad_workers;
  if (settings.ThreadsGiven) {
    int workers = 0;
    const std::string& text = settings.Threads;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), workers);
    if (error != std::errc() || end != text.data() + text.size() || workers < 1 ||
        workers > kMostWorkers) {
      bad_workers =
          Refusal{"--threads takes a number from 1 to " + std::to_string(kMostWorkers), false};
    }
    plan.workers = workers;
  }
  plan.console_to_error = plan.to_standard_output ||
                          (!plan.destination.empty() && files.IsStandardOutput(plan.destination));

  // An option misspelt beside a mode's option is no input's name.
  if (plan.mode != Mode::OneChannel && !settings.UnknownOption.empty()) {
    return Refusal{"unknown option " + settings.UnknownOption, false};
  }
  if (plan.mode == Mode::List) {
    plan.to_standard_output = plan.direct = plan.console_to_error = true;
    if (std::optional<Refusal> refused = CheckListOrFit(settings, plan, files)) return refused;
    return bad_workers;
  }
  if (plan.mode == Mode::Fit) {
    if (std::optional<Refusal> refused = CheckListOrFit(settings, plan, files)) return refused;
    if (bad_workers) return bad_workers;
    if (std::optional<Refusal> refused = PlanRules(settings, plan)) return refused;
    if (settings.DestinationPath.empty()) {
      plan.reads_only = true;
      return std::nullopt;
    }
  } else if (std::optional<Refusal> refused = CheckSettings(settings, plan, files)) {
    return refused;
  } else if (bad_workers) {
    return bad_workers;
  } else if (std::optional<Refusal> refused = PlanRules(settings, plan)) {
    return refused;
  }

  if (plan.to_standard_output) {
    plan.direct = true;
    return std::nullopt;
  }
  // In place when the output is a guide: typed alike, or alike but for letter case and naming
  // the same file. A merge's output may replace any of its guides.
  const auto is_destination = [&](const std::string& typed, const std::string& path) {
    return typed != "-" && (path == plan.destination || (typed == settings.DestinationPath &&
                                                         files.IsSameFile(path, plan.destination)));
  };
  plan.in_place = is_destination(settings.SourcePath, plan.source);
  for (size_t k = 0; !plan.in_place && k < plan.merges.size(); ++k) {
    plan.in_place = is_destination(settings.MergePaths[k], plan.merges[k]);
    if (plan.in_place) plan.replaced = k + 1;
  }
  if (!plan.in_place) {
    PlanDestination(files, plan);
    return std::nullopt;
  }
  // In place through a link, the file it points to is replaced and the link stays; an in-place
  // run on a file named like a temporary file is refused when its temporary file turns out to
  // be the input.
  plan.target =
      files.ResolveLinks(plan.replaced == 0 ? plan.source : plan.merges[plan.replaced - 1]);
  plan.temporary = TemporaryPath(plan.target);
  plan.replaces = files.KindOf(plan.target) == PathKind::File;
  return std::nullopt;
}

// The threads of the run, once its mode, its rules and its workers are known.
void PlanThreads(Plan& plan) {
  plan.stages = plan.workers > 1;
  plan.codec_workers = plan.workers;
  if (plan.workers < 2) return;
  // The run's thread and the writing thread have a core each: passes on every core would take
  // turns with them, and the pass that holds the next piece would wait.
  const bool leaves_out =
      plan.mode == Mode::Fit || plan.mode == Mode::List ||
      (plan.mode == Mode::Map && (plan.only_mapped || plan.windowed || !plan.drops.empty()));
  if (leaves_out && plan.drops.empty()) {
    // A run that leaves out most of the guide writes little and goes at the pace of its
    // passes, up to six (beyond, the system's copies of the file set it).
    plan.pass_workers = std::clamp(plan.workers - 2, 2, 6);
  } else {
    // Any other writes most of the guide, and its passes read every tag and repair the text on
    // its way out: it takes a worker a thread, up to eight, while two cores are left for the
    // run's thread and the writer; fewer fall behind the writer (bench/README.md, "Figures
    // behind the code"). So does a run that drops children, which holds and searches every
    // programme.
    plan.pass_workers = std::clamp(std::min(plan.workers, UsableProcessors() - 2), 2, 8);
  }
  // A guide from a pipe is passed on the run's thread (and so, with it, are a merge's others);
  // so is every guide of a run that has no pass in pieces: the single channel's line pass, a fit
  // over several guides, a merge that maps its guides or keeps some of their programmes (only
  // a merge whose guides are repaired alone cuts them on workers).
  const bool in_pieces =
      plan.mode == Mode::Map || plan.mode == Mode::List ||
      (plan.mode == Mode::Fit && plan.merges.empty()) ||
      (plan.mode == Mode::Merge && plan.map.empty() && !plan.windowed && plan.drops.empty());
  if (plan.from_standard_input || !in_pieces) plan.pass_workers = 0;
  // A compressed output sets the pace of a run that writes it, and its compressor takes the
  // workers a pass in pieces leaves: the pass two, or a quarter, the compressor the rest.
  const std::string& written =
      plan.in_place ? (plan.replaced == 0 ? plan.source : plan.merges[plan.replaced - 1])
                    : plan.destination;
  const bool compressed =
      !plan.reads_only && !plan.to_standard_output && FormatOfName(written) != StreamFormat::Plain;
  if (compressed && plan.pass_workers > 0) {
    plan.pass_workers = std::max(2, plan.workers / 4);
    plan.codec_workers = std::max(1, plan.workers - plan.pass_workers);
  }
}

}  // namespace

std::optional<Refusal> MakePlan(const RunSettings& settings, FileSystem& files, Plan& plan) {
  plan = Plan{};
  if (std::optional<Refusal> refused = PlanGuide(settings, files, plan)) return refused;
  PlanThreads(plan);
  // Every other output is planned with the guide's, before any file is touched: each gets a
  // temporary file of its own, also where two outputs' names would give the same one
  // (g.xml and g.tsv: g.~tm).
  if (plan.mode != Mode::Fit) return std::nullopt;
  for (const std::string* path : {&plan.write_map, &plan.write_playlist}) {
    if (path->empty()) continue;
    Plan output = PlanOfOutput(plan, *path, files);
    // A map written may replace the map it was given (the user's corrections, read whole
    // first); the playlist written may not.
    if (path == &plan.write_playlist) output.playlist = plan.map;
    bool taken = !plan.reads_only && output.temporary == plan.temporary;
    for (const Plan& other : plan.other_outputs)
      taken = taken || output.temporary == other.temporary;
    if (!output.direct && taken) output.temporary = output.target + ".~tm";
    (path == &plan.write_map ? plan.map_output : plan.playlist_output) = plan.other_outputs.size();
    plan.other_outputs.push_back(std::move(output));
  }
  return std::nullopt;
}
