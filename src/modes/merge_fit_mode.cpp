#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "maps/playlist_fit.hpp"
#include "merge/late_channels.hpp"
#include "merge/mapped_text.hpp"
#include "merge/merge_pass.hpp"
#include "modes/fit_steps.hpp"
#include "modes/guide_steps.hpp"
#include "modes/merge_steps.hpp"
#include "modes/modes.hpp"
#include "modes/report_text.hpp"
#include "streams/line_ends.hpp"
#include "streams/replay_source.hpp"
#include "xmltv/declared_encoding.hpp"

namespace {

// One guide of the fit: its text as read, its channel section, and the map fitted to it.
struct FittedGuide {
  explicit FittedGuide(ByteSource& text) : lines(text), keeping(lines) {}
  // Reads its channel section and matches it to the playlist on its own.
  Status Fit(const Plan& plan, const FitInputs& inputs);
  // Its text from its start, through its map (which leaves out what the playlist does not have,
  // and takes on the late channels the fit matches), cut into pieces for the merge.
  PieceSource& Pass(const ProgrammeRules& rules);

  LineEndSource lines;
  KeepingSource keeping;
  std::vector<GuideChannel> channels;
  std::unique_ptr<PlaylistFit> fit;
  ChannelMap map;
  std::unordered_set<std::string> known;  // the channels it has met, for late ones
  std::unique_ptr<ReplaySource> replay;
  std::unique_ptr<MappedText> mapped;
  std::unique_ptr<PieceSource> pieces;
};

Status FittedGuide::Fit(const Plan& plan, const FitInputs& inputs) {
  if (Status s = ScanChannelSection(keeping, channels); !s.ok()) return s;
  fit = std::make_unique<PlaylistFit>(inputs.entries,
                                      inputs.with_map ? &inputs.corrections : nullptr);
  ParseFittedMap(plan, *fit, channels, map);
  return Status::Ok();
}

PieceSource& FittedGuide::Pass(const ProgrammeRules& rules) {
  for (const GuideChannel& c : channels) known.insert(c.id);
  replay = std::make_unique<ReplaySource>(keeping.kept(), lines);
  mapped = std::make_unique<MappedText>(map, true, *replay, rules);
  mapped->TakeLate(TakeLateChannels(*fit, map, known));
  pieces = MakePieceSource(*mapped, false, kLongestWholeElement, &mapped->drop_log());
  return *pieces;
}

// Guide `g` of the plan read again from its start, fitted and mapped as the run fits and maps it,
// for its channel elements after its programmes began, as the run would write them.
Outcome LookAhead(const Plan& plan, FileSystem& files, const FitInputs& inputs,
                  const ProgrammeRules& rules, size_t g, const std::string& output_encoding,
                  std::vector<LateChannel>& late) {
  GuideAgain again(plan, files, g);
  if (Outcome opened = again.Open(output_encoding); opened.Stopped()) return opened;
  FittedGuide guide(again.text());
  if (Status s = guide.Fit(plan, inputs); !s.ok()) return Outcome::Failed(s);
  if (Status s = FindLateChannels(guide.Pass(rules), late); !s.ok()) return Outcome::Failed(s);
  return Outcome::Of(again.Close());
}

// The entries counted once each, by the first guide that matched them; an entry none matched is
// ambiguous when a guide found it so, else not found.
FitCounts Combined(const std::vector<PlaylistEntry>& entries,
                   const std::vector<std::unique_ptr<FittedGuide>>& guides) {
  using EntryFit = PlaylistFit::EntryFit;
  FitCounts counts;
  counts.entries = entries.size();
  for (size_t e = 0; e < entries.size(); ++e) {
    EntryFit best = EntryFit::Missing;
    for (const std::unique_ptr<FittedGuide>& guide : guides) {
      const EntryFit o = guide->fit->entry_fits()[e];
      if (o < EntryFit::Ambiguous) {
        best = o;
        break;
      }
      if (o == EntryFit::Ambiguous) best = o;
    }
    if (int minutes = 0; best > EntryFit::ByMap && best < EntryFit::Ambiguous &&
                         !entries[e].tvg_shift.empty() &&
                         !ParseTvgShift(entries[e].tvg_shift, minutes)) {
      ++counts.bad_shifts;
    }
    switch (best) {
      case EntryFit::ByMap:
        ++counts.by_map;
        break;
      case EntryFit::ById:
        ++counts.by_id;
        break;
      case EntryFit::ByCase:
        ++counts.by_case;
        break;
      case EntryFit::ByName:
        ++counts.by_name;
        break;
      case EntryFit::Ambiguous:
        counts.ambiguous.push_back(entries[e].Name());
        break;
      case EntryFit::Missing:
        counts.missing.push_back(entries[e].Name());
        break;
    }
  }
  return counts;
}

// One map for every guide: a comment naming each, then its lines, a line that an earlier guide
// gave left out (read back, it would clone the channel; a comment would say it again).
std::string JoinedMaps(const Plan& plan, const std::vector<std::unique_ptr<FittedGuide>>& guides) {
  std::string text;
  std::unordered_set<std::string> lines;
  for (size_t g = 0; g < guides.size(); ++g) {
    text += "# " + plan.GuideName(g) + "\n";
    const std::string own = guides[g]->fit->Text();
    for (size_t at = 0, end; at < own.size(); at = end + 1) {
      end = own.find('\n', at);
      if (end == std::string::npos) end = own.size();
      const std::string line = own.substr(at, end - at);
      if (line.empty() || !lines.insert(line).second) continue;
      text += line + "\n";
    }
  }
  return text;
}

// The id each entry's channel has in the first guide that matched it; empty: none did.
std::vector<std::string> FirstMatches(const std::vector<PlaylistEntry>& entries,
                                      const std::vector<std::unique_ptr<FittedGuide>>& guides) {
  // Kept in step with the entries by index; an unmatched entry keeps its empty string, so the
  // places never shift.
  std::vector<std::string> matched(entries.size());
  for (size_t e = 0; e < matched.size(); ++e) {
    for (const std::unique_ptr<FittedGuide>& guide : guides) {
      if (!guide->fit->matched_ids()[e].empty()) {
        matched[e] = guide->fit->matched_ids()[e];
        break;
      }
    }
  }
  return matched;
}

}  // namespace

Outcome FitGuidesToPlaylist(const Plan& plan, FileSystem& files) {
  FitInputs inputs;
  FitOutputs written;
  if (Outcome read = ReadFitInputs(plan, files, inputs, written); read.Stopped()) return read;

  MergeEncodings encodings;  // before the guides, which read through it
  std::vector<std::unique_ptr<FittedGuide>> guides;
  ProgrammeRules rules = RulesOf(plan);
  ProgrammeRules later_rules = rules;
  MergeCounts merged;
  MapCounts left_out;
  PassEnd end;
  end.end_mark_counted = true;
  Filling filling;
  FillOutput(
      plan, inputs, [&] { return FirstMatches(inputs.entries, guides); }, filling, end);
  end.other_outputs = [&] {
    const std::vector<std::string> matched = FirstMatches(inputs.entries, guides);
    return WriteFitOutputs(plan, inputs, written, JoinedMaps(plan, guides), matched,
                           filling.made ? filling.output_ids : OutputIds(inputs.entries, matched));
  };
  end.place_other_outputs = [&] { return PlaceFitOutputs(written); };
  // Channel elements after a guide's programmes began go with the channels, as in a merge: a
  // file that has one is looked at ahead, and the run made again; with standard input among the
  // guides, every file is looked at first, and standard input's are written where they stand.
  MergeAhead ahead = NothingLookedAhead(plan);
  const size_t n = ahead.scanned.size();
  Outcome outcome;
  for (;;) {
    end.refusal.reset();
    end.end_mark = EndMark();
    end.run_again = false;
    outcome = RewriteGuideTexts(
        plan, files,
        [&](std::span<ByteSource* const> opened, LineWriter& writer) {
          guides.clear();
          merged = MergeCounts();
          left_out = MapCounts();
          encodings = MergeEncodings();
          // A guide that declares another encoding than the output's is converted to it.
          std::vector<ByteSource*> texts(opened.begin(), opened.end());
          if ((end.refusal = ConvertGuides(plan, end, texts, encodings))) return Status::Ok();
          rules.utf8 = SameEncoding(encodings.output, "UTF-8");
          // The later guides' DOCTYPEs do not go out: the entities they declare are written out.
          later_rules = rules;
          later_rules.write_out_declared = true;
          // Each guide's channel section, matched to the playlist on its own.
          for (ByteSource* text : texts) {
            guides.push_back(std::make_unique<FittedGuide>(*text));
            if (Status s = guides.back()->Fit(plan, inputs); !s.ok()) return s;
          }
          if (plan.reads_only) return Status::Ok();
          for (size_t g = 0; g < n && !ahead.stop_at_unscanned; ++g) {
            if (plan.Piped(g)) continue;
            ahead.scanned[g] = true;
            ahead.late[g].clear();
            Outcome looked = LookAhead(plan, files, inputs, g == 0 ? rules : later_rules, g,
                                       encodings.output, ahead.late[g]);
            if (!looked.failure.ok()) return looked.failure;
            if ((end.refusal = looked.refusal)) return Status::Ok();
          }
          // Then the guides merged, each through its own map.
          std::vector<PieceSource*> pieces;
          for (size_t g = 0; g < guides.size(); ++g) {
            pieces.push_back(&guides[g]->Pass(g == 0 ? rules : later_rules));
          }
          const Status status = RunMergePass(pieces, writer, merged, &ahead);
          if (!status.ok()) return status;
          if (merged.stopped_at != SIZE_MAX) {
            end.run_again = true;
            return Status::Ok();
          }
          std::vector<const EndMark*> seen;
          for (size_t g = 0; g < guides.size(); ++g) {
            const MapCounts& passed = guides[g]->mapped->counts();
            left_out.Add(passed);
            // A guide its map pass found cut short (and closed) is told of as the merge's own.
            merged.guides[g].cut_short = merged.guides[g].cut_short || passed.cut_short;
            seen.push_back(&guides[g]->lines.end_mark());
          }
          if (Status s = NoteEndMarks(texts, seen, end); !s.ok()) return s;
          if (std::all_of(merged.guides.begin(), merged.guides.end(),
                          [](const MergeCounts::FromGuide& g) { return g.empty; })) {
            end.refusal = NothingToWrite(plan, false);
          } else if (Combined(inputs.entries, guides).Matched() == 0) {
            end.refusal = NoMatch(plan, false);
          }
          return Status::Ok();
        },
        &end);
    if (outcome.Stopped() || !end.run_again) break;
    const size_t g = merged.stopped_at;
    ahead.scanned[g] = true;
    if (Outcome looked = LookAhead(plan, files, inputs, g == 0 ? rules : later_rules, g,
                                   encodings.output, ahead.late[g]);
        looked.Stopped()) {
      return looked;
    }
  }
  if (outcome.Stopped()) return outcome;

  std::vector<std::string> per_guide;
  for (size_t g = 0; g < guides.size(); ++g) {
    per_guide.push_back("In " + plan.GuideName(g) + ": " +
                        Counted(guides[g]->fit->counts().Matched(), "entry", "entries") + ".\r\n");
  }
  std::string report = MatchedLines(Combined(inputs.entries, guides), inputs.with_map, per_guide);
  if (!plan.reads_only) {
    left_out.cut_short = false;  // told a guide at a time
    // Only the children of programmes the merge wrote count.
    left_out.dropped_children = merged.dropped_children;
    report += MergeReportLines(plan, merged) + LeftOutLine(left_out) + NotShiftedLine(left_out) +
              RulesReport(plan, left_out) + FilledLine(plan, filling);
  }
  outcome.report = encodings.report + report + outcome.report +
                   (plan.reads_only ? "" : CutShortLines(plan, merged));
  return outcome;
}
