/*
 * Prepares, surrounds and reports the passes of map, fit and merge runs. Before a pass, the small
 * inputs are read and checked whole, a fit's extra outputs are created, and a merge's texts are
 * brought to one encoding. During it, hooks left in the PassEnd add placeholders to the output;
 * after it, end marks are noted, the extra outputs are written and then placed, and counts become
 * report lines. State travels in structs the caller owns, several of which hold pointers or
 * references into each other and so must live until the pass is over. A step that cannot go on
 * returns a failure or a refusal, which the caller must test before the next.
 */
#include "modes/shared_steps.hpp"

#include <algorithm>

#include "files/guide_files.hpp"
#include "map_pass/placeholder_sink.hpp"
#include "modes/report_text.hpp"
#include "platform/platform.hpp"
#include "streams/read_ahead.hpp"
#include "xmltv/declared_encoding.hpp"
#include "xmltv/guide_scan.hpp"
#include "xmltv/web_page.hpp"

std::unique_ptr<ByteSource> ReadAheadOf(const Plan& plan, size_t g, ByteSource& text) {
  // Null is an answer, not a failure: the caller then reads `text` itself. Otherwise it must read
  // through the returned source, since that one takes its bytes from `text` ahead of the pass.
  if (!plan.stages || plan.Piped(g)) return nullptr;
  return MakeReadAheadSource(text, kTextBlock);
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

Refusal NoConversion(const Plan& plan, size_t g, const std::string& from, const std::string& to) {
  return Refusal{
      plan.GuideName(g) + " is in " + from + ", which this system cannot convert to " + to, false};
}

// `end.encodings` and `end.blanks` are indexed by guide and need an entry for each text. The raw
// pointers put into `texts` are owned by `encodings.converted`, so `encodings` must outlive their
// use. On a refusal the guides before the failing one are already redirected.
std::optional<Refusal> ConvertGuides(const Plan& plan, const PassEnd& end,
                                     std::vector<ByteSource*>& texts, MergeEncodings& encodings) {
  // The fallback when every guide is blank: the first one's encoding, or UTF-8 when there are
  // none. The loop below replaces it with that of the first guide not blank, so a blank UTF-8
  // guide followed by a full ISO-8859-1 one gives ISO-8859-1.
  encodings.output = end.encodings.empty() ? std::string("UTF-8") : end.encodings[0];
  for (size_t g = 0; g < end.encodings.size(); ++g) {
    if (end.blanks[g]) continue;  // an empty download declares nothing
    encodings.output = end.encodings[g];
    break;
  }
  for (size_t g = 0; g < texts.size(); ++g) {
    if (SameEncoding(end.encodings[g], encodings.output)) continue;
    std::unique_ptr<Recoder> recoder = OpenRecoder(end.encodings[g], encodings.output);
    if (!recoder) return NoConversion(plan, g, end.encodings[g], encodings.output);
    encodings.converted.push_back(std::make_unique<ConvertedText>(*texts[g], std::move(recoder)));
    texts[g] = encodings.converted.back().get();
    encodings.report += "Converted " + plan.GuideName(g) + " from " + end.encodings[g] + ".\r\n";
  }
  return std::nullopt;
}

Refusal NothingToWrite(const Plan& plan, bool one_guide) {
  return Refusal{one_guide ? plan.source_name + " holds no channel and no programme"
                           : "the guides hold no channel and no programme",
                 false};
}

std::string CutShortLine(const Plan& plan, const MapCounts& counts) {
  return counts.cut_short ? CutShortText(plan.source_name, counts.cut_left_out) : "";
}

// Once a mark is in `end`, later calls change nothing, so its bytes are not counted twice.
// Counting reads `rest` on from the mark, so for standard input the call must come after the pass
// has finished with that text.
Status NoteEndMark(const Plan& plan, const EndMark& seen, ByteSource& rest, PassEnd& end) {
  if (!seen.met || end.end_mark.met) return Status::Ok();  // none, or noted already
  end.end_mark = seen;
  return plan.from_standard_input ? CountRestAfterMark(rest, end.end_mark) : Status::Ok();
}

Outcome ReadMapFile(const Plan& plan, FileSystem& files, ChannelMap& map) {
  std::string text;
  // Ties the most that is read to the most the parser takes: if one limit is changed alone, the
  // build stops here.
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

// The window's ends are copied even when there is no window; `windowed` tells whether they count.
// Repair is on for every run that takes its rules from here.
ProgrammeRules RulesOf(const Plan& plan) {
  ProgrammeRules rules;
  rules.repair = true;
  rules.windowed = plan.windowed;
  rules.from = plan.window_from;
  rules.to = plan.window_to;
  rules.drops = plan.drops;
  return rules;
}

std::string RulesReport(const Plan& plan, const MapCounts& counts) {
  std::string report;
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
  // Channels not in the map are told as left out just for runs that drop them; `only_mapped` says
  // which kind this was.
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
  return report + NotShiftedLine(counts);
}

// The order matters: all that can be refused about the playlist and the map is settled before an
// output is created, so a bad input leaves no output begun. `inputs.text` is kept after the parse
// because WriteFitOutputs makes the new playlist from it and the entries.
Outcome ReadFitInputs(const Plan& plan, FileSystem& files, FitInputs& inputs, FitOutputs& outputs) {
  std::string& text = inputs.text;
  static_assert(kPlaylistFile.limit == kLargestPlaylist);
  if (Status s = ReadSmallFile(files, plan.playlist, kPlaylistFile, text); !s.ok()) {
    return Outcome::Failed(s);
  }
  // Tested before the parse, so that an HTML page sent in place of a playlist is named as what it
  // is instead of getting the general M3U refusal.
  if (IsWebPage(text))
    return Outcome::Refused(plan.playlist_name + " is a web page, not a playlist");
  if (!ParsePlaylist(text, inputs.entries)) {
    return Outcome::Refused(plan.playlist_name + " is not an M3U playlist");
  }
  // A playlist of no entry (what an expired account is sent) would leave out every channel.
  if (inputs.entries.empty()) return Outcome::Refused(plan.playlist_name + " has no entries");
  inputs.with_map = !plan.map.empty();
  if (inputs.with_map) {
    if (Outcome read = ReadMapFile(plan, files, inputs.corrections); read.Stopped()) return read;
  }
  // The map and the playlist to write are created before the guide is touched.
  for (const size_t at : {plan.map_output, plan.playlist_output}) {
    // SIZE_MAX marks an output the plan does not have; any other value is an index into
    // `other_outputs`. The optional then stays empty, and the later write and place steps skip it.
    if (at == SIZE_MAX) continue;
    std::optional<WholeFile>& file = at == plan.map_output ? outputs.map : outputs.playlist;
    file.emplace(files, plan.other_outputs[at]);
    if (Outcome created = file->Create(); created.Stopped()) return created;
  }
  return Outcome{};
}

// The result has one id for each entry, empty for an unmatched one, and `matched_ids` must be at
// least as long as `entries`. An entry with tvg-id "a" matched to channel "b" gives "a"; without a
// tvg-id it gives "b".
std::vector<std::string> OutputIds(const std::vector<PlaylistEntry>& entries,
                                   const std::vector<std::string>& matched_ids) {
  std::vector<std::string> ids(entries.size());
  for (size_t e = 0; e < entries.size(); ++e) {
    if (matched_ids[e].empty()) continue;
    ids[e] = entries[e].tvg_id.empty() ? matched_ids[e] : entries[e].tvg_id;
  }
  return ids;
}

// A stop while writing the map leaves the playlist unwritten. Nothing is placed here, so files
// already at the output names stay as they are until PlaceFitOutputs.
Outcome WriteFitOutputs(const Plan& plan, const FitInputs& inputs, FitOutputs& outputs,
                        const std::string& map, const std::vector<std::string>& matched_ids,
                        const std::vector<std::string>& output_ids) {
  if (outputs.map) {
    if (Outcome wrote = outputs.map->Write(map); wrote.Stopped()) return wrote;
  }
  if (!outputs.playlist) return Outcome{};
  // Fitted to the guide written, or, without one, to the guide as it is.
  const std::string text =
      WithTvgIds(inputs.text, inputs.entries, plan.reads_only ? matched_ids : output_ids);
  return outputs.playlist->Write(text);
}

Outcome PlaceFitOutputs(FitOutputs& outputs) {
  for (std::optional<WholeFile>* file : {&outputs.map, &outputs.playlist}) {
    if (!*file) continue;
    if (Outcome placed = (*file)->Place(); placed.Stopped()) return placed;
  }
  return Outcome{};
}

// The hooks run later, during the pass, and hold `plan`, `inputs` and `filling` by reference, so
// all three must outlive it. `matched_ids` is held by copy and called when the channels' place in
// the output comes, not here, so it may rest on matches made during the pass.
void FillOutput(const Plan& plan, const FitInputs& inputs,
                std::function<std::vector<std::string>()> matched_ids, Filling& filling,
                PassEnd& end) {
  if (plan.fill_hours == 0) return;
  const auto channels = [&inputs, &filling, matched_ids](std::string_view indent) {
    filling.output_ids = OutputIds(inputs.entries, matched_ids());
    // The programmes hook reads these placeholders, so it depends on this one having run first.
    // FillEntries works on `output_ids`, which OutputIds must therefore have filled before.
    filling.placeholders = FillEntries(inputs.entries, filling.output_ids);
    filling.made = true;
    return PlaceholderChannels(filling.placeholders, indent);
  };
  const auto programmes = [&plan, &filling](std::string_view indent, ByteSink& out) {
    const PlaceholderSpan span = PlaceholderSpanOf(plan.now, plan.window_from, plan.window_to);
    return WritePlaceholderProgrammes(filling.placeholders, span.from, span.to, plan.fill_hours,
                                      indent,
                                      [&out](std::string_view text) { return out.Write(text); });
  };
  end.output_filter = [channels, programmes](ByteSink& next) {
    return std::make_unique<PlaceholderSink>(next, channels, programmes);
  };
}

MergeAhead NothingLookedAhead(const Plan& plan) {
  // One more than the merged guides, for the source, which is guide 0. With merges "a.xml" and "-"
  // there are 3 guides, and the "-" for standard input turns stopping off.
  const size_t n = plan.merges.size() + 1;
  MergeAhead ahead;
  ahead.scanned.assign(n, false);
  ahead.late.assign(n, {});
  ahead.stop_at_unscanned =
      !plan.from_standard_input && std::count(plan.merges.begin(), plan.merges.end(), "-") == 0;
  return ahead;
}

namespace {

// Works on a copy, so the run's own plan keeps its source and flags. Guide 0 keeps the plan's
// source; guide g above 0 is `merges[g - 1]`. Both flags are cleared because this opening is a
// plain read of a file.
Plan OpeningGuide(const Plan& plan, size_t g) {
  Plan opens = plan;
  opens.in_place = false;
  opens.from_standard_input = false;
  if (g > 0) opens.source = plan.merges[g - 1];
  return opens;
}

}  // namespace

GuideAgain::GuideAgain(const Plan& plan, FileSystem& files, size_t g)
    : plan_(plan),
      g_(g),
      opens_(OpeningGuide(plan, g)),
      guide_(files, opens_, "Merged guide", plan.GuideName(g)) {}

// Must succeed before text() is used, as `text_` is null until then. With a conversion, `text_`
// ends up at the converter, which reads from the guide's own text, so the guide has to stay open
// while it is read.
Outcome GuideAgain::Open(const std::string& encoding) {
  if (Outcome opened = guide_.Open(false); opened.Stopped()) return opened;
  text_ = &guide_.text();
  if (!SameEncoding(guide_.encoding(), encoding)) {
    std::unique_ptr<Recoder> recoder = OpenRecoder(guide_.encoding(), encoding);
    if (!recoder) {
      return Outcome{Status::Ok(), NoConversion(plan_, g_, guide_.encoding(), encoding), "", ""};
    }
    converted_ = std::make_unique<ConvertedText>(*text_, std::move(recoder));
    text_ = converted_.get();
  }
  return Outcome::Of(Status::Ok());
}

// With --fill on, a run that needed no placeholder still says so: "Filled 0 channels with
// placeholder programmes."
std::string FilledLine(const Plan& plan, const Filling& filling) {
  if (plan.fill_hours == 0) return "";
  return "Filled " + Counted(filling.placeholders.size(), "channel", "channels") +
         " with placeholder programmes.\r\n";
}

Status NoteEndMarks(std::span<ByteSource* const> texts, std::span<const EndMark* const> seen,
                    PassEnd& end) {
  for (size_t g = 0; g < texts.size(); ++g) {
    if (!seen[g]->met) continue;
    // A copy, because the counting changes the mark and `seen` is const. Each guide's count is
    // added to the total: 5 bytes after one mark and 7 after another add 12. `lost_text` stays
    // true once any guide sets it. A read failure returns before the failing guide is added.
    EndMark mark = *seen[g];
    if (Status s = CountRestAfterMark(*texts[g], mark); !s.ok()) return s;
    end.end_mark.met = true;
    end.end_mark.bytes_after += mark.bytes_after;
    end.end_mark.lost_text = end.end_mark.lost_text || mark.lost_text;
  }
  return Status::Ok();
}

Status ScanChannelSection(KeepingSource& keeping, std::vector<GuideChannel>& channels) {
  GuideScan scan(keeping);
  GuideItem item;
  // The loop ends at the first item that is not a channel, at the end of the guide, or on a
  // failure; the status returned tells a failure from the other two. That first programme has been
  // read by then, so the pass must start again from what `keeping` holds. Moving the id and names
  // out is fine because `item` is filled anew by the next call.
  while (scan.Next(item) && item.kind == GuideItem::Channel) {
    channels.push_back({std::move(item.id), std::move(item.names)});
  }
  return scan.status();
}

std::string MatchedLines(const FitCounts& fit, bool with_map,
                         const std::vector<std::string>& per_guide) {
  std::string report = "Matched " + std::to_string(fit.Matched()) + " of " +
                       Counted(fit.entries, "playlist entry", "playlist entries") + ": ";
  if (with_map) report += std::to_string(fit.by_map) + " by the map, ";
  report += std::to_string(fit.by_id) + " by id, " + std::to_string(fit.by_case) +
            " by id ignoring case, " + std::to_string(fit.by_name) + " by name.\r\n";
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
    lines += CutShortText(plan.GuideName(g), !counts.guides[g].cut_kept);
  }
  return lines;
}
