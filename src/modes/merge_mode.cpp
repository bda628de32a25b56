#include <memory>
#include <vector>

#include "maps/channel_map.hpp"
#include "modes/modes.hpp"
#include "modes/report_text.hpp"
#include "modes/shared_steps.hpp"
#include "passes/mapped_text.hpp"
#include "passes/merge_pass.hpp"
#include "streams/end_mark.hpp"
#include "streams/line_ends.hpp"

namespace {

// The report after the summary: a line a guide, in priority order, then the times that could
// not be compared.
std::string MergeReport(const Plan& plan, const MergeCounts& counts) {
  std::string report;
  for (size_t g = 0; g < counts.guides.size(); ++g) {
    const MergeCounts::FromGuide& from = counts.guides[g];
    const std::string& name = g == 0 ? plan.source_name : plan.merge_names[g - 1];
    report += "From " + name + ": " + Counted(from.channels, "channel", "channels") + ", " +
              Counted(from.programmes, "programme", "programmes");
    if (from.empty) {
      report += " (an empty guide)";
    } else if (from.overlapping > 0 || from.repeated > 0) {
      report += "; " + std::to_string(from.overlapping) + " overlapping and " +
                std::to_string(from.repeated) + " repeated left out";
    }
    report += ".\r\n";
  }
  if (counts.not_comparable > 0) {
    report +=
        "Not comparable: " + Counted(counts.not_comparable, "programme time", "programme times") +
        ".\r\n";
  }
  return report;
}

std::string CutShortLines(const Plan& plan, const MergeCounts& counts) {
  std::string lines;
  for (size_t g = 0; g < counts.guides.size(); ++g) {
    if (!counts.guides[g].cut_short) continue;
    lines += (g == 0 ? plan.source_name : plan.merge_names[g - 1]) +
             " ends inside an element: it may have been cut short.\r\n";
  }
  return lines;
}

}  // namespace

Outcome MergeGuides(const Plan& plan, FileSystem& files) {
  // A map is read and checked whole before any guide is opened.
  ChannelMap map;
  const bool mapped = !plan.map.empty();
  if (mapped) {
    if (Outcome read = ReadMapFile(plan, files, map); read.Stopped()) return read;
  }

  MergeCounts counts;
  MapCounts map_counts;
  PassEnd end;
  end.end_mark_counted = true;
  Outcome outcome = RewriteGuideTexts(
      plan, files,
      [&](std::span<ByteSource* const> texts, LineWriter& writer) {
        // Each guide's text with its line ends made CR LF, then mapped when there is a map.
        std::vector<std::unique_ptr<LineEndSource>> lines;
        std::vector<std::unique_ptr<MappedText>> moved;
        std::vector<ByteSource*> sources;
        for (ByteSource* text : texts) {
          lines.push_back(std::make_unique<LineEndSource>(*text));
          sources.push_back(lines.back().get());
          if (mapped) {
            moved.push_back(std::make_unique<MappedText>(map, plan.only_mapped, *lines.back()));
            sources.back() = moved.back().get();
          }
        }
        if (Status s = RunMergePass(sources, writer, counts); !s.ok()) return s;
        for (const std::unique_ptr<MappedText>& guide : moved) map_counts.Add(guide->counts());
        // What followed a 0x1A in any guide, counted from where its line rules stopped.
        for (size_t g = 0; g < texts.size(); ++g) {
          const EndMark& seen = lines[g]->end_mark();
          if (!seen.met) continue;
          EndMark mark = seen;
          if (Status s = CountRestAfterMark(*texts[g], mark); !s.ok()) return s;
          end.end_mark.met = true;
          end.end_mark.bytes_after += mark.bytes_after;
          end.end_mark.lost_text = end.end_mark.lost_text || mark.lost_text;
        }
        return Status::Ok();
      },
      &end);
  if (outcome.Stopped()) return outcome;
  std::string report = MergeReport(plan, counts);
  if (mapped) {
    map_counts.cut_short = false;  // told a guide at a time below
    report += MapReport(map, map_counts, plan.only_mapped);
  }
  outcome.report = report + outcome.report + CutShortLines(plan, counts);
  return outcome;
}
