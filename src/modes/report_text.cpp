/*
 * Turns the counts a pass leaves behind into the English lines of a report, and a run with nothing
 * to write into a refusal. Each function works from its arguments alone and keeps no state, so
 * callers may ask for lines in any order and join them. A report line ends in CR LF, and an empty
 * string means there is nothing to say, so results can be appended untested. Ids and entry names
 * pass through a helper that bounds their number and length.
 */
#include "modes/report_text.hpp"

#include <algorithm>

// Zero takes the plural: 0 gives "0 channels", 1 gives "1 channel". `one` and `many` may be
// phrases, such as "time that is" and "times that are", so that the verb agrees too.
std::string Counted(size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

std::string CutName(std::string_view name) {
  constexpr size_t kLongest = 60;
  size_t characters = 0;
  for (size_t at = 0; at < name.size(); ++at) {
    // A byte that begins a character (not 10xxxxxx) is the start of the next one.
    if ((static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) continue;
    // The test comes at the first byte of a character, before it is counted, so the cut falls
    // between characters. With 61 ASCII letters, `characters` is 60 at byte 60 and bytes 0 to 59
    // stay; with exactly 60 the test never holds and the name comes back whole.
    if (characters++ == kLongest) return std::string(name.substr(0, at)) + "\xe2\x80\xa6";
  }
  return std::string(name);
}

std::string ListOfNames(const std::vector<std::string>& names, std::string_view empty,
                        size_t total) {
  constexpr size_t kListed = 10;
  // A caller that kept just the first names passes the full number. With 10 names and a total of
  // 14 the text ends in ", and 4 more".
  total = std::max(total, names.size());
  std::string text;
  for (size_t i = 0; i < names.size() && i < kListed; ++i) {
    if (i > 0) text += ", ";
    text += names[i].empty() ? std::string(empty) : CutName(names[i]);
  }
  if (total > kListed) text += ", and " + std::to_string(total - kListed) + " more";
  return text;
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

namespace {

// `left_out`: the element it ended in was left out (one too long to hold went out as it stood).
std::string CutShortText(const std::string& name, bool left_out = true) {
  return name + " ends inside an element: it may have been cut short" +
         (left_out ? "; that element was left out" : "") + ".\r\n";
}

}  // namespace

Refusal NoMatch(const Plan& plan, bool one_guide) {
  return Refusal{"no entry of " + plan.playlist_name + " matched a channel of the guide" +
                     (one_guide ? "" : "s"),
                 false};
}

Refusal NothingToWrite(const Plan& plan, bool one_guide) {
  return Refusal{one_guide ? plan.source_name + " holds no channel and no programme"
                           : "the guides hold no channel and no programme",
                 false};
}

std::string CutShortLine(const Plan& plan, const MapCounts& counts) {
  return counts.cut_short ? CutShortText(plan.source_name, counts.cut_left_out) : "";
}

std::string RulesReport(const Plan& plan, const MapCounts& counts) {
  std::string report;
  // A window or a list of drops brings its line even at a count of 0, which tells that the rule
  // was on and met nothing. Repairs get a line once either count is above 0, so the other may read
  // 0.
  if (plan.windowed) {
    report += "Left out " + Counted(counts.outside_window, "programme", "programmes") +
              " outside the window.\r\n";
  }
  if (!plan.drops.empty()) {
    report += "Dropped " + Counted(counts.dropped_children, "element", "elements") + ".\r\n";
  }
  if (counts.repairs.bare > 0 || counts.repairs.controls > 0) {
    report += "Repaired " + std::to_string(counts.repairs.bare) + " bare '&' and '<', " +
              Counted(counts.repairs.controls, "control byte", "control bytes") + ".\r\n";
  }
  return report;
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
    // A row past the end of `seen` counts as not seen. Find gives the row an old id resolves to,
    // so when two rows share an id, the one it does not return is skipped and the id is listed
    // once.
    if ((m < counts.seen.size() && counts.seen[m] != 0) || map.Find(map.OldId(m)) != m) continue;
    if (missing_count++ < 10) missing.emplace_back(map.OldId(m));
  }
  if (missing_count > 0) {
    report += "Not in the guide: " + ListOfNames(missing, "", missing_count) + "\r\n";
  }
  return report + NotShiftedLine(counts);
}

std::string MatchedLines(const FitCounts& fit, bool with_map,
                         const std::vector<std::string>& per_guide) {
  std::string report = "Matched " + std::to_string(fit.Matched()) + " of " +
                       Counted(fit.entries, "playlist entry", "playlist entries") + ": ";
  if (with_map) report += std::to_string(fit.by_map) + " by the map, ";
  report += std::to_string(fit.by_id) + " by id, " + std::to_string(fit.by_case) +
            " by id ignoring case, " + std::to_string(fit.by_name) + " by name.\r\n";
  // Appended as they stand, so each must bring its own CR LF.
  for (const std::string& line : per_guide) report += line;
  if (!fit.ambiguous.empty()) {
    report += "Ambiguous: " + std::to_string(fit.ambiguous.size()) + " (" +
              ListOfNames(fit.ambiguous, "(no name)") + ").\r\n";
  }
  if (!fit.missing.empty()) {
    report += "Not in the guide: " + std::to_string(fit.missing.size()) + " (" +
              ListOfNames(fit.missing, "(no name)") + ").\r\n";
  }
  if (fit.bad_shifts > 0) {
    report += "Not shifted: " + Counted(fit.bad_shifts, "entry", "entries") +
              " with a bad tvg-shift.\r\n";
  }
  return report;
}

std::string MergeReportLines(const Plan& plan, const MergeCounts& counts) {
  std::string report;
  for (size_t g = 0; g < counts.guides.size(); ++g) {
    const MergeCounts::FromGuide& from = counts.guides[g];
    const std::string& name = plan.GuideName(g);
    report += "From " + name + ": " + Counted(from.channels, "channel", "channels") + ", " +
              Counted(from.programmes, "programme", "programmes");
    // For an empty guide the left-out counts are passed over. Otherwise both appear once either is
    // above 0, as in "; 3 overlapping and 0 repeated left out".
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
  // Channel elements after the programmes began, from a guide that could not be looked at ahead:
  // written where they stood.
  if (counts.late_channels > 0) {
    report += "Late channel elements: " + std::to_string(counts.late_channels) + ".\r\n";
  }
  return report;
}

std::string CutShortLines(const Plan& plan, const MergeCounts& counts) {
  std::string lines;
  for (size_t g = 0; g < counts.guides.size(); ++g) {
    if (!counts.guides[g].cut_short) continue;
    // `cut_kept` is the reverse of the flag CutShortText takes, hence the negation.
    lines += CutShortText(plan.GuideName(g), !counts.guides[g].cut_kept);
  }
  return lines;
}
