#include "app/run.hpp"

#include "cli/command_line.hpp"
#include "cli/plan.hpp"
#include "modes/modes.hpp"

namespace {

// The modes, one row each: how the summary shows a run of it (none: the run's output is all it
// prints), what it prints when a setting it needs is missing, and its work.
struct ModeRow {
  Mode mode;
  std::string (*summary)(const RunSettings& settings);
  std::string (*usage)();
  Outcome (*work)(const Plan& plan, FileSystem& files);
};

constexpr ModeRow kModes[] = {
    {Mode::OneChannel, ChannelSummaryText, UsageText, MoveOneChannel},
    {Mode::Map, MapSummaryText, MapUsageText, MoveByMap},
    {Mode::Fit, FitSummaryText, FitUsageText, FitToPlaylist},
    {Mode::List, nullptr, ListUsageText, ListChannels},
    {Mode::Merge, MergeSummaryText, MergeUsageText, MergeGuides},
};

const ModeRow& RowOf(Mode mode) {
  for (const ModeRow& row : kModes) {
    if (row.mode == mode) return row;
  }
  return kModes[0];
}

// What a refusal prints after the summary: the usage text, or an empty line and the error
// (without the empty line where there was no summary).
std::string RefusalText(const Refusal& refusal, const ModeRow& row) {
  if (refusal.usage) return row.usage();
  return (row.summary != nullptr ? "\r\nError: " : "Error: ") + refusal.message + "\r\n";
}

}  // namespace

RunEnd Run(std::span<const std::string_view> arguments, FileSystem& files, LineWriter& out,
           LineWriter& err) {
  // No arguments at all: the usage text alone; a request for help: the help text.
  if (arguments.empty()) return RunEnd::After(out.WriteText(UsageText()), 0);
  if (AsksForHelp(arguments)) return RunEnd::After(out.WriteText(HelpText()), 0);
  if (AsksForOptionsHelp(arguments)) return RunEnd::After(out.WriteText(OptionsHelpText()), 0);
  if (AsksForVersion(arguments)) return RunEnd::After(out.WriteText(VersionText()), 0);

  // Parse, then plan (the mode is the plan's), before any file is touched.
  const RunSettings settings = ScanArguments(arguments);
  Plan plan;
  const std::optional<Refusal> refused = MakePlan(settings, files, plan);
  const ModeRow& row = RowOf(plan.mode);
  LineWriter& console = plan.console_to_error ? err : out;

  // Announce the run and show the settings as they were understood.
  if (row.summary != nullptr) {
    if (Status s = console.WriteText("Running...\r\n\r\n" + row.summary(settings)); !s.ok()) {
      return RunEnd::Failed(s);
    }
  }
  const Outcome outcome = refused ? Outcome{Status::Ok(), refused, "", ""} : row.work(plan, files);
  if (!outcome.failure.ok()) return RunEnd::Failed(outcome.failure, outcome.failed_file);
  // A run that did no work says so in its exit status, so that a script can tell.
  if (outcome.refusal)
    return RunEnd::After(console.WriteText(RefusalText(*outcome.refusal, row)), 2);
  return RunEnd::After(console.WriteText(outcome.report), 0);
}
