#include <unordered_set>

#include "maps/playlist_fit.hpp"
#include "modes/fit_steps.hpp"
#include "modes/guide_steps.hpp"
#include "modes/modes.hpp"
#include "modes/report_text.hpp"
#include "parallel/parallel_map.hpp"
#include "streams/line_ends.hpp"
#include "streams/replay_source.hpp"
#include "xmltv/declared_encoding.hpp"

namespace {

std::string FitReport(const Plan& plan, const FitCounts& fit, const MapCounts* pass,
                      bool with_map) {
  std::string report = MatchedLines(fit, with_map, {});
  if (pass == nullptr) return report;
  report += LeftOutLine(*pass);
  if (pass->late_channels > 0) {
    report += "Matched after the programmes began: " +
              Counted(pass->late_channels, "channel", "channels") + "; " +
              std::to_string(pass->late_left_out_programmes) + " of " +
              (pass->late_channels == 1 ? "its" : "their") + " programmes came before " +
              (pass->late_channels == 1 ? "it" : "them") + " and " +
              (pass->late_left_out_programmes == 1 ? "was" : "were") + " left out.\r\n";
  }
  return report + NotShiftedLine(*pass) + CutShortLine(plan, *pass);
}

// The whole guide as a map run of the fitted map that leaves out what the playlist does not
// have; a channel that comes after the programmes began is matched on its own. With workers and
// a file that can be read at any offset, the guide is read again from its start, in pieces;
// otherwise the kept channel section, then the rest.
struct FittedPass {
  const Plan& plan;
  PlaylistFit& fit;
  ChannelMap& map;
  const std::vector<GuideChannel>& channels;
  const ProgrammeRules& rules;
  MapCounts& counts;
};

Status PassFittedGuide(const FittedPass& run, ByteSource& guide, LineEndSource& lines,
                       KeepingSource& keeping, LineWriter& writer) {
  std::unordered_set<std::string> known;
  for (const GuideChannel& c : run.channels) known.insert(c.id);
  const MapPass::Late take = TakeLateChannels(run.fit, run.map, known);
  const LateChannels late{&known, take};
  // In pieces, the guide is read again from its start; in one pass, the kept channel section,
  // then the rest.
  const std::unique_ptr<ByteSource> ahead = ReadAheadOf(run.plan, 0, lines);
  ReplaySource replay(keeping.kept(), ahead ? *ahead : lines);
  return RunMapPass(run.map, true, guide, false, replay, writer,
                    {run.plan.pass_workers, kTextBlock, &late, &run.rules}, run.counts);
}

}  // namespace

Outcome FitToPlaylist(const Plan& plan, FileSystem& files) {
  if (!plan.merges.empty()) return FitGuidesToPlaylist(plan, files);
  FitInputs inputs;
  FitOutputs written;
  if (Outcome read = ReadFitInputs(plan, files, inputs, written); read.Stopped()) return read;

  PlaylistFit fit(inputs.entries, inputs.with_map ? &inputs.corrections : nullptr);
  ChannelMap map;
  ProgrammeRules rules = RulesOf(plan);
  std::optional<MapCounts> counts;
  PassEnd end;
  Filling filling;
  FillOutput(
      plan, inputs, [&fit] { return fit.matched_ids(); }, filling, end);
  end.other_outputs = [&] {
    return WriteFitOutputs(
        plan, inputs, written, fit.Text(), fit.matched_ids(),
        filling.made ? filling.output_ids : OutputIds(inputs.entries, fit.matched_ids()));
  };
  end.place_other_outputs = [&] { return PlaceFitOutputs(written); };
  Outcome outcome = RewriteGuideText(
      plan, files,
      [&](ByteSource& guide, LineWriter& writer) {
        rules.utf8 = SameEncoding(end.encodings[0], "UTF-8");
        LineEndSource lines(guide);
        KeepingSource keeping(lines);
        std::vector<GuideChannel> channels;
        if (Status s = ScanChannelSection(keeping, channels); !s.ok()) return s;
        if (Status s = NoteEndMark(plan, lines.end_mark(), guide, end); !s.ok()) return s;
        ParseFittedMap(plan, fit, channels, map);
        if (plan.reads_only) return Status::Ok();

        counts.emplace();
        const Status status = PassFittedGuide({plan, fit, map, channels, rules, *counts}, guide,
                                              lines, keeping, writer);
        if (status.ok() && channels.empty() && !counts->met_element) {
          end.refusal = NothingToWrite(plan, true);
        } else if (fit.counts().Matched() == 0) {
          end.refusal = NoMatch(plan, true);
        }
        if (!status.ok()) return status;
        end.end_mark.met = end.end_mark.met || counts->end_mark;
        return NoteEndMark(plan, lines.end_mark(), guide, end);
      },
      &end);
  if (outcome.Stopped()) return outcome;

  std::string report = FitReport(plan, fit.counts(), counts ? &*counts : nullptr, inputs.with_map);
  if (counts) report += RulesReport(plan, *counts) + FilledLine(plan, filling);
  outcome.report.insert(0, report);
  return outcome;
}
