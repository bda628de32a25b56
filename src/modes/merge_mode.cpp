#include <algorithm>
#include <memory>
#include <vector>

#include "maps/channel_map.hpp"
#include "merge/late_channels.hpp"
#include "merge/mapped_text.hpp"
#include "merge/merge_pass.hpp"
#include "merge/repaired_text.hpp"
#include "modes/guide_steps.hpp"
#include "modes/merge_steps.hpp"
#include "modes/modes.hpp"
#include "modes/report_text.hpp"
#include "parallel/merge_guide.hpp"
#include "streams/end_mark.hpp"
#include "streams/line_ends.hpp"
#include "work/work_budget.hpp"
#include "xmltv/declared_encoding.hpp"

namespace {

// Guide `g` of the plan read on its own, from its start, as the merge reads it (its line ends made
// CR LF, then repaired, or passed through the map and the programme rules), for its channel
// elements after its programmes began (a file: the merge reads it again).
Outcome LookAhead(const Plan& plan, FileSystem& files, const ChannelMap& map,
                  const ProgrammeRules& rules, bool repairs_only, size_t g,
                  const std::string& output_encoding, std::vector<LateChannel>& late) {
  GuideAgain guide(plan, files, g);
  if (Outcome opened = guide.Open(output_encoding); opened.Stopped()) return opened;
  LineEndSource lines(guide.text());
  std::unique_ptr<ByteSource> passed;
  if (repairs_only) {
    passed = std::make_unique<RepairedText>(lines, true, rules.utf8, rules.write_out_declared);
  } else {
    passed = std::make_unique<MappedText>(map, plan.only_mapped, lines, rules);
  }
  const std::unique_ptr<PieceSource> pieces = MakePieceSource(*passed, false);
  if (Status s = FindLateChannels(*pieces, late); !s.ok()) return Outcome::Failed(s);
  return Outcome::Of(guide.Close());
}

}  // namespace

Outcome MergeGuides(const Plan& plan, FileSystem& files) {
  // A map is read and checked whole before any guide is opened.
  ChannelMap map;
  const bool mapped = !plan.map.empty();
  if (mapped) {
    if (Outcome read = ReadMapFile(plan, files, map); read.Stopped()) return read;
  }

  ProgrammeRules rules = RulesOf(plan);
  const bool repairs_only = !mapped && !plan.windowed && plan.drops.empty();
  // Channel elements after a guide's programmes began go with the channels: a guide that has
  // one is looked at ahead and the merge run again. Standard input, which cannot be read twice,
  // has them written where they stand.
  MergeAhead late = NothingLookedAhead(plan);
  // The output's encoding: found when the guides are opened (a guide read again is converted
  // as the run converts it).
  std::string output_encoding = "UTF-8";
  ProgrammeRules later_rules = rules;
  later_rules.write_out_declared = true;
  std::string conversions;  // the report's lines
  MergeCounts counts;
  MapCounts map_counts;
  PassEnd end;
  Outcome outcome;
  for (;;) {
    counts = MergeCounts();
    map_counts = MapCounts();
    conversions.clear();
    end = PassEnd();
    end.end_mark_counted = true;
    outcome = RewriteGuideTexts(
        plan, files,
        [&](std::span<ByteSource* const> opened, LineWriter& writer) {
          std::vector<ByteSource*> texts(opened.begin(), opened.end());
          MergeEncodings encodings;  // first: what reads the guides reads through it
          // Each guide's text with its line ends made CR LF, then passed through the map (an empty
          // one when there is none) and the programme rules, or only repaired (MergeGuide).
          // The guides' workers make no more pieces at once than the run has workers.
          WorkBudget budget(plan.pass_workers);
          std::vector<std::unique_ptr<MergeGuide>> guides;
          std::vector<PieceSource*> pieces;
          // A guide that declares another encoding than the output's is converted to it.
          if ((end.refusal = ConvertGuides(plan, end, texts, encodings))) return Status::Ok();
          output_encoding = encodings.output;
          conversions = encodings.report;
          rules.utf8 = SameEncoding(output_encoding, "UTF-8");
          // The later guides' DOCTYPEs do not go out: the entities they declare are written out.
          later_rules = rules;
          later_rules.write_out_declared = true;
          // With standard input among them, which cannot wait for a second run, every file is
          // looked at first, once the output's encoding is known.
          for (size_t g = 0; g < texts.size() && !late.stop_at_unscanned; ++g) {
            if (plan.Piped(g)) continue;
            late.scanned[g] = true;
            late.late[g].clear();
            Outcome looked = LookAhead(plan, files, map, g == 0 ? rules : later_rules, repairs_only,
                                       g, output_encoding, late.late[g]);
            if (!looked.failure.ok()) return looked.failure;
            if ((end.refusal = looked.refusal)) return Status::Ok();
          }
          for (size_t g = 0; g < texts.size(); ++g) {
            guides.push_back(std::make_unique<MergeGuide>(
                *texts[g], map, plan.only_mapped, g == 0 ? rules : later_rules,
                MergeGuideShape{repairs_only, plan.stages && !plan.Piped(g), plan.pass_workers,
                                &budget}));
            pieces.push_back(&guides.back()->pieces());
          }
          const Status merged = RunMergePass(pieces, writer, counts, &late);
          if (merged.ok() && counts.stopped_at != SIZE_MAX) {
            end.run_again = true;
            return Status::Ok();
          }
          if (merged.ok() && std::all_of(counts.guides.begin(), counts.guides.end(),
                                         [](const MergeCounts::FromGuide& g) { return g.empty; })) {
            end.refusal = NothingToWrite(plan, false);
          }
          for (const std::unique_ptr<MergeGuide>& guide : guides) {
            guide->StopStages();  // every thread reading ahead has ended
          }
          if (!merged.ok()) return merged;
          for (size_t g = 0; g < guides.size(); ++g) {
            map_counts.repairs.Add(guides[g]->repairs());
            if (const MappedText* mapped = guides[g]->mapped()) {
              map_counts.Add(mapped->counts());
              // A guide its map pass found cut short (and closed) is told of as the merge's own.
              counts.guides[g].cut_short = counts.guides[g].cut_short || mapped->counts().cut_short;
            }
          }
          // Each text's 0x1A, and where the text goes on after it, to count what follows it.
          std::vector<const EndMark*> seen;
          std::vector<ByteSource*> rests;
          for (const std::unique_ptr<MergeGuide>& guide : guides) {
            seen.push_back(&guide->end_mark());
            rests.push_back(&guide->rest());
          }
          return NoteEndMarks(rests, seen, end);
        },
        &end);
    if (outcome.Stopped() || !end.run_again) break;
    const size_t g = counts.stopped_at;
    late.scanned[g] = true;
    if (Outcome looked = LookAhead(plan, files, map, g == 0 ? rules : later_rules, repairs_only, g,
                                   output_encoding, late.late[g]);
        looked.Stopped()) {
      return looked;
    }
  }
  if (outcome.Stopped()) return outcome;
  std::string report;
  report += conversions;
  report += MergeReportLines(plan, counts);
  map_counts.cut_short = false;  // told a guide at a time below
  if (mapped) report += MapReport(map, map_counts, plan.only_mapped);
  // Only the children of programmes the merge wrote count.
  map_counts.dropped_children = counts.dropped_children;
  report += RulesReport(plan, map_counts);
  outcome.report = report + outcome.report + CutShortLines(plan, counts);
  return outcome;
}
