#include <algorithm>
#include <memory>
#include <vector>

#include "maps/channel_map.hpp"
#include "modes/modes.hpp"
#include "modes/report_text.hpp"
#include "modes/shared_steps.hpp"
#include "passes/mapped_text.hpp"
#include "passes/merge_pass.hpp"
#include "passes/parallel_pieces.hpp"
#include "passes/repaired_text.hpp"
#include "streams/end_mark.hpp"
#include "streams/line_ends.hpp"
#include "streams/read_ahead.hpp"

Outcome MergeGuides(const Plan& plan, FileSystem& files) {
  // A map is read and checked whole before any guide is opened.
  ChannelMap map;
  const bool mapped = !plan.map.empty();
  if (mapped) {
    if (Outcome read = ReadMapFile(plan, files, map); read.Stopped()) return read;
  }

  const ProgrammeRules rules = RulesOf(plan);
  MergeCounts counts;
  MapCounts map_counts;
  PassEnd end;
  end.end_mark_counted = true;
  Outcome outcome = RewriteGuideTexts(
      plan, files,
      [&](std::span<ByteSource* const> texts, LineWriter& writer) {
        // Each guide's text with its line ends made CR LF, then passed through the map (an empty
        // one when there is none) and the programme rules.
        // With workers, a file's text is read and its line ends made on a thread of its own,
        // beside the merge (a pipe is read directly, as a thread could wait on it after the run
        // failed).
        // Without a map or a rule but the repairs, the text is only repaired, before it is read
        // ahead.
        const bool repairs_only = !mapped && !plan.windowed && plan.drops.empty();
        // Such a guide, in a file, is read in blocks, each given its line rules, repairs and
        // cuts on workers of its own.
        const int workers = MapPassWorkers(plan, false);
        std::vector<std::unique_ptr<LineEndSource>> lines;
        std::vector<std::unique_ptr<RepairedText>> repaired;
        std::vector<std::unique_ptr<ByteSource>> ahead;
        std::vector<std::unique_ptr<MappedText>> moved;
        std::vector<std::unique_ptr<PieceSource>> cut;
        std::vector<std::unique_ptr<GuidePiecesInParallel>> parallel;
        std::vector<PieceSource*> pieces;
        std::vector<GuidePiecesInParallel*> in_parallel;  // for each guide, or null
        for (size_t g = 0; g < texts.size(); ++g) {
          const bool piped = g == 0 ? plan.from_standard_input : plan.merges[g - 1] == "-";
          if (repairs_only && workers > 0 && !piped && texts[g]->ReadsAt()) {
            parallel.push_back(MakeGuidePiecesInParallel(*texts[g], workers));
            pieces.push_back(parallel.back().get());
            in_parallel.push_back(parallel.back().get());
            continue;
          }
          in_parallel.push_back(nullptr);
          lines.push_back(std::make_unique<LineEndSource>(*texts[g]));
          ByteSource* source = lines.back().get();
          if (repairs_only) {
            repaired.push_back(std::make_unique<RepairedText>(*source));
            source = repaired.back().get();
          }
          if (plan.workers > 1 && !piped) {
            ahead.push_back(MakeReadAheadSource(*source, kTextBlock));
            source = ahead.back().get();
          }
          if (!repairs_only) {
            moved.push_back(std::make_unique<MappedText>(map, plan.only_mapped, *source, rules));
            source = moved.back().get();
          }
          // Its tags are read ahead too, beside the merge's decisions.
          cut.push_back(MakePieceSource(*source, plan.workers > 1 && !piped));
          pieces.push_back(cut.back().get());
        }
        const Status merged = RunMergePass(pieces, writer, counts);
        if (merged.ok() && std::all_of(counts.guides.begin(), counts.guides.end(),
                                       [](const MergeCounts::FromGuide& g) { return g.empty; })) {
          end.refusal = NothingToWrite(plan, false);
        }
        cut.clear();  // every thread reading ahead has ended
        ahead.clear();
        for (const std::unique_ptr<GuidePiecesInParallel>& guide : parallel) {
          map_counts.repairs.Add(guide->repairs());
        }
        if (!merged.ok()) return merged;
        for (const std::unique_ptr<MappedText>& guide : moved) map_counts.Add(guide->counts());
        for (const std::unique_ptr<RepairedText>& guide : repaired) {
          map_counts.repairs.Add(guide->counts());
        }
        // Each text's 0x1A, and where the text goes on after it, to count what follows it.
        std::vector<const EndMark*> seen;
        std::vector<ByteSource*> rests;
        for (size_t g = 0, l = 0; g < texts.size(); ++g) {
          if (GuidePiecesInParallel* guide = in_parallel[g]) {
            seen.push_back(&guide->end_mark());
            rests.push_back(&guide->rest());
          } else {
            seen.push_back(&lines[l++]->end_mark());
            rests.push_back(texts[g]);
          }
        }
        return NoteEndMarks(rests, seen, end);
      },
      &end);
  if (outcome.Stopped()) return outcome;
  std::string report = MergeReportLines(plan, counts);
  map_counts.cut_short = false;  // told a guide at a time below
  if (mapped) report += MapReport(map, map_counts, plan.only_mapped);
  report += RulesReport(plan, map_counts);
  outcome.report = report + outcome.report + CutShortLines(plan, counts);
  return outcome;
}
