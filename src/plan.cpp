#include "plan.hpp"

Mode ModeOf(const RunSettings& settings) {
  return settings.MapPath.empty() ? Mode::OneChannel : Mode::Map;
}

std::optional<Refusal> MakePlan(const RunSettings& settings, FileSystem& files, Plan& plan) {
  plan = Plan{};
  plan.mode = ModeOf(settings);
  // Where file names ignore letter case, the files are opened by the paths as shown.
  const bool as_typed = OpensPathsAsTyped();
  plan.source = as_typed ? settings.SourceFile : settings.SourcePath;
  plan.destination = as_typed ? settings.DestinationFile : settings.DestinationPath;
  plan.map = as_typed ? settings.MapFile : settings.MapPath;
  plan.from_standard_input = settings.SourcePath == "-";
  plan.to_standard_output = settings.DestinationPath == "-";
  // When the guide goes to standard output, the console's lines (refusals too) go to standard
  // error, so that standard output carries the guide and nothing else.
  plan.show_progress = IsTerminal(StandardError());
  plan.console_to_error = plan.to_standard_output ||
                          (!plan.destination.empty() && files.IsStandardOutput(plan.destination));

  // Incomplete settings: the usage text tells what is needed.
  const bool channel_missing =
      plan.mode == Mode::OneChannel && (settings.FromId.empty() || settings.ToId.empty());
  if (settings.SourcePath.empty() || settings.DestinationPath.empty() || channel_missing) {
    return Refusal{"", true};
  }
  if (plan.mode == Mode::Map && settings.ChannelOptionGiven) {
    return Refusal{"--map cannot be combined with --from, --to or --display", false};
  }
  if (plan.mode == Mode::OneChannel && settings.OnlyMapped) {
    return Refusal{"--only-mapped needs --map", false};
  }

  // A missing input (or map) ends the run before any file is opened or created.
  if (!plan.from_standard_input && !files.IsExistingFile(plan.source)) {
    return Refusal{"Source file does not exist", false};
  }
  if (plan.mode == Mode::Map && !files.IsExistingFile(plan.map)) {
    return Refusal{"Map file does not exist", false};
  }

  if (plan.to_standard_output) {
    plan.direct = true;
    return std::nullopt;
  }
  plan.in_place = !plan.from_standard_input && (plan.source == plan.destination ||
                                                (settings.SourcePath == settings.DestinationPath &&
                                                 files.IsSameFile(plan.source, plan.destination)));
  if (!plan.in_place && files.KindOf(plan.destination) == PathKind::Other) {
    plan.direct = true;
    return std::nullopt;
  }
  // Through a link, the file it points to is replaced and the link stays.
  plan.target = files.ResolveLinks(plan.in_place ? plan.source : plan.destination);
  plan.temporary = TemporaryPath(plan.target);
  // An output named like a temporary file gets one of its own; an in-place run on such a file
  // is refused when its temporary file turns out to be the input.
  if (!plan.in_place && plan.temporary == plan.target) plan.temporary += ".~tm";
  plan.replaces = files.KindOf(plan.target) == PathKind::File;
  return std::nullopt;
}
