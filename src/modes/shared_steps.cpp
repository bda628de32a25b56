#include "modes/shared_steps.hpp"

#include <algorithm>

#include "files/guide_files.hpp"
#include "modes/report_text.hpp"
#include "streams/read_ahead.hpp"

std::unique_ptr<ByteSource> ReadAheadOf(const Plan& plan, ByteSource& text) {
  // A pipe is read directly: a read ahead of the pass could wait on it after the run failed.
  if (plan.workers > 1 && !plan.from_standard_input) {
    return MakeReadAheadSource(text, kTextBlock);
  }
  return nullptr;
}

int MapPassWorkers(const Plan& plan, bool leaves_out) {
  // A pipe is read by one pass, as a worker could wait on it after the run failed.
  if (plan.workers < 2 || plan.from_standard_input) return 0;
  // The run's thread and the writing thread have a core each: passes on every core would take
  // turns with them, and the pass that holds the next piece would wait. A run that leaves out
  // most of the guide writes little and goes at the pace of its passes, up to six (beyond, the
  // system's copies of the file set it); any other goes at the pace of its output, which four
  // keep up with, each holding its pieces' output the less (bench/README.md, "Figures behind
  // the code").
  return std::clamp(plan.workers - 2, 2, leaves_out ? 6 : 4);
}

std::string LeftOutLine(const MapCounts& counts) {
  return "Left out " + Counted(counts.left_out_channels, "channel", "channels") + " and " +
         Counted(counts.left_out_programmes, "programme", "programmes") + ".\r\n";
}

std::string NotShiftedLine(const MapCounts& counts) {
  std::string lines;
  if (counts.unshifted_times > 0) {
    lines += "Not shifted: " + Counted(counts.unshifted_times, "time", "times") +
             " (shorter than YYYYMMDDhhmm).\r\n";
  }
  if (counts.bad_times > 0) {
    lines += "Not shifted: " + Counted(counts.bad_times, "time that is", "times that are") +
             " not XMLTV times.\r\n";
  }
  return lines;
}

std::string CutShortLine(const MapCounts& counts) {
  return counts.cut_short ? "The guide ends inside an element: it may have been cut short.\r\n"
                          : "";
}

Status NoteEndMark(const Plan& plan, const EndMark& seen, ByteSource& rest, PassEnd& end) {
  if (!seen.met || end.end_mark.met) return Status::Ok();  // none, or noted already
  end.end_mark = seen;
  return plan.from_standard_input ? CountRestAfterMark(rest, end.end_mark) : Status::Ok();
}

Outcome ReadMapFile(const Plan& plan, FileSystem& files, ChannelMap& map) {
  std::string text;
  static_assert(kMapFile.limit == ChannelMap::kLargestText);
  if (Status s = ReadSmallFile(files, plan.map, kMapFile, text); !s.ok()) {
    return Outcome::Failed(s);
  }
  if (MapError error; !map.Parse(std::move(text), error)) {
    return Outcome::Refused(plan.map_name + " line " + std::to_string(error.line) + ": " +
                            error.reason);
  }
  return Outcome{};
}

std::string MapReport(const ChannelMap& map, const MapCounts& counts, bool only_mapped) {
  std::string report = "Moved " + std::to_string(counts.SeenCount()) + " of " +
                       Counted(map.size(), "channel", "channels") + ".\r\n";
  if (only_mapped) {
    report += LeftOutLine(counts);
  }
  // Old ids without a channel element, in map order, each once.
  std::vector<std::string> missing;  // the first ten; beyond them only their number is told
  size_t missing_count = 0;
  for (size_t m = 0; m < map.size(); ++m) {
    if ((m < counts.seen.size() && counts.seen[m] != 0) || map.Find(map.OldId(m)) != m) continue;
    if (missing_count++ < 10) missing.emplace_back(map.OldId(m));
  }
  if (missing_count > 0) {
    report += "Not in the guide: " + ListOfNames(missing, "", missing_count) + "\r\n";
  }
  return report + NotShiftedLine(counts) + CutShortLine(counts);
}
