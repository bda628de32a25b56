
#include "maps/channel_map.hpp"
#include "modes/guide_steps.hpp"
#include "modes/modes.hpp"
#include "modes/report_text.hpp"
#include "parallel/parallel_map.hpp"
#include "streams/line_ends.hpp"
#include "xmltv/declared_encoding.hpp"

Outcome MoveByMap(const Plan& plan, FileSystem& files) {
  // The whole map is read and checked before the guide is opened. A run of the programme
  // rules alone passes the guide through an empty map.
  ChannelMap map;
  if (!plan.map.empty()) {
    if (Outcome read = ReadMapFile(plan, files, map); read.Stopped()) return read;
  }
  ProgrammeRules rules = RulesOf(plan);

  MapCounts counts;
  PassEnd end;
  Outcome outcome = RewriteGuideText(
      plan, files,
      [&](ByteSource& text, LineWriter& writer) {
        rules.utf8 = SameEncoding(end.encodings[0], "UTF-8");
        // With workers, each reads pieces of the text, applies the line rules to them and passes
        // them; without, one pass reads the lines.
        LineEndSource lines(text);
        const Status status = RunMapPass(map, plan.only_mapped, text, true, lines, writer,
                                         {plan.pass_workers, kTextBlock, nullptr, &rules}, counts);
        if (!status.ok()) return status;
        if (!counts.met_element) end.refusal = NothingToWrite(plan, true);
        EndMark seen = lines.end_mark();
        seen.met = seen.met || counts.end_mark;
        return NoteEndMark(plan, seen, text, end);
      },
      &end);
  if (!outcome.Stopped()) {
    std::string report = RulesReport(plan, counts);
    if (!plan.map.empty()) report.insert(0, MapReport(map, counts, plan.only_mapped));
    report += CutShortLine(plan, counts);
    outcome.report.insert(0, report);
  }
  return outcome;
}
