// What the modes share, each step in its words. Each returns a value and never prints.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/guide_files.hpp"
#include "files/guide_text.hpp"
#include "files/output_file.hpp"
#include "files/run_plan.hpp"
#include "map_pass/map_pass.hpp"
#include "map_pass/programme_rules.hpp"
#include "maps/channel_map.hpp"
#include "maps/fill_entries.hpp"
#include "maps/playlist.hpp"
#include "maps/playlist_fit.hpp"
#include "maps/playlist_match.hpp"
#include "merge/merge_pass.hpp"
#include "platform/file_system.hpp"
#include "streams/byte_stream.hpp"
#include "streams/converted_text.hpp"
#include "streams/end_mark.hpp"
#include "streams/replay_source.hpp"

// The plan's map, read whole and checked: a failure, or a refusal naming its first bad line.
Outcome ReadMapFile(const Plan& plan, FileSystem& files, ChannelMap& map);

// A source reading `text`, guide `g`'s, ahead of the pass on a stage when the plan has stages
// (the system's copy and decoding beside the pass); null for the text to be read directly (one
// worker, or a pipe).
std::unique_ptr<ByteSource> ReadAheadOf(const Plan& plan, size_t g, ByteSource& text);

// Tells the file work that a 0x1A ended the text, as the pass's cutter saw it; for standard input,
// which cannot be read again, what followed the mark is counted here, from `rest` on.
Status NoteEndMark(const Plan& plan, const EndMark& seen, ByteSource& rest, PassEnd& end);

// The report's lines of a map pass, each empty when it has nothing to say: what a run that
// leaves out channels left out; the times it could not shift; a guide that ends inside an
// element.
std::string LeftOutLine(const MapCounts& counts);
std::string NotShiftedLine(const MapCounts& counts);
// The refusal of a run whose guide (one) or guides hold no channel and no programme element: an
// empty download never takes the place of a guide.
Refusal NothingToWrite(const Plan& plan, bool one_guide);

// A merge's guides in the output's encoding, that of the first guide whose text does not begin
// blank: each that declares another is converted as it is read (`texts` then names the
// conversion), and `report` says so ("Converted NAME from ISO-8859-1."). A refusal when the
// system cannot convert one.
struct MergeEncodings {
  std::string output = "UTF-8";
  std::vector<std::unique_ptr<ConvertedText>> converted;
  std::string report;
};
std::optional<Refusal> ConvertGuides(const Plan& plan, const PassEnd& end,
                                     std::vector<ByteSource*>& texts, MergeEncodings& encodings);
Refusal NoConversion(const Plan& plan, size_t g, const std::string& from, const std::string& to);

// A merge's guides before any is looked at ahead for its late channel elements: with standard
// input among them, which cannot wait for a second run, every file is to be looked at first;
// else a guide that turns out to have one stops the pass, to be looked at and the run made again.
MergeAhead NothingLookedAhead(const Plan& plan);

// Guide `g` of the plan (a file: standard input is never read twice) opened again from its
// start, for a look ahead beside the run: its text converted to `encoding` when it declares
// another, as the run converts it.
class GuideAgain {
 public:
  GuideAgain(const Plan& plan, FileSystem& files, size_t g);
  GuideAgain(const GuideAgain&) = delete;
  GuideAgain& operator=(const GuideAgain&) = delete;
  Outcome Open(const std::string& encoding);
  ByteSource& text() { return *text_; }
  Status Close() { return guide_.Close(); }

 private:
  const Plan& plan_;
  const size_t g_;
  Plan opens_;  // the plan, with the guide as its input
  GuideText guide_;
  std::unique_ptr<ConvertedText> converted_;
  ByteSource* text_ = nullptr;
};

// A guide that ended inside an element, which was left out, named as the summary names it.
std::string CutShortLine(const Plan& plan, const MapCounts& counts);

// The programme rules of a run that writes a guide by a map pass (a map run, a fit, a merge):
// the plan's window and children to leave out, and the text repaired.
ProgrammeRules RulesOf(const Plan& plan);

// What the programme rules did, a line each when there is something to say: the programmes the
// window left out, the children left out, the text repaired.
std::string RulesReport(const Plan& plan, const MapCounts& counts);

// A map run's report after the summary: what moved, what was left out, what the guide did not
// have, the times it could not shift.
std::string MapReport(const ChannelMap& map, const MapCounts& counts, bool only_mapped);

// What a fit reads before the guide: the playlist's entries and the user's corrections, read and
// checked whole (a playlist of no entry is refused); then the map it writes, if any, is created.
struct FitInputs {
  std::string text;  // the playlist as read
  std::vector<PlaylistEntry> entries;
  ChannelMap corrections;
  bool with_map = false;
};
struct FitOutputs {
  std::optional<WholeFile> map, playlist;
};
Outcome ReadFitInputs(const Plan& plan, FileSystem& files, FitInputs& inputs, FitOutputs& outputs);

// The id each matched entry's channel has in the guide a fit writes: its tvg-id, or, for an
// entry without one, the guide's own id, which the fit keeps.
std::vector<std::string> OutputIds(const std::vector<PlaylistEntry>& entries,
                                   const std::vector<std::string>& matched_ids);

// Once the guide is written whole: the map the fit used, and the playlist with the tvg-id of every
// matched entry set: the channel's id in the guide written (`output_ids`, by entry), or, for a
// run that writes no guide, in the guide as it is (`matched_ids`). Written whole, not yet in
// their places: PlaceFitOutputs puts them there, before the guide takes its own.
Outcome WriteFitOutputs(const Plan& plan, const FitInputs& inputs, FitOutputs& outputs,
                        const std::string& map, const std::vector<std::string>& matched_ids,
                        const std::vector<std::string>& output_ids);
Outcome PlaceFitOutputs(FitOutputs& outputs);

// A fit's placeholders (--fill): the entries no guide matched, each with a channel and its
// programmes in the guide written, and the ids of the output (by entry) with theirs added.
struct Filling {
  bool made = false;
  std::vector<std::string> output_ids;
  std::vector<Placeholder> placeholders;
};
// Sets `end` to send the output through a PlaceholderSink that asks, when its places come, for
// the placeholders of the entries `matched_ids()` leaves without an id (then kept in `filling`),
// their programmes over the window. Nothing for a plan without --fill.
void FillOutput(const Plan& plan, const FitInputs& inputs,
                std::function<std::vector<std::string>()> matched_ids, Filling& filling,
                PassEnd& end);
std::string FilledLine(const Plan& plan, const Filling& filling);

// A merge's guides: what followed a 0x1A in any of them (`seen`, by guide, where its line rules
// stopped), counted from there to its text's end, into `end`.
Status NoteEndMarks(std::span<ByteSource* const> texts, std::span<const EndMark* const> seen,
                    PassEnd& end);

// A guide's channel section, everything up to the first programme, read from `keeping`, which
// keeps it so that the pass can read it again.
Status ScanChannelSection(KeepingSource& keeping, std::vector<GuideChannel>& channels);

// A fit's first report lines: how many entries matched and how, `per_guide`'s lines, then the
// entries that were ambiguous or not found.
std::string MatchedLines(const FitCounts& fit, bool with_map,
                         const std::vector<std::string>& per_guide);

// A merge's report lines: a line a guide, in priority order, with what the output took from it
// and left out, then the times that could not be compared; and a line for each guide that ended
// inside an element.
std::string MergeReportLines(const Plan& plan, const MergeCounts& counts);
std::string CutShortLines(const Plan& plan, const MergeCounts& counts);
