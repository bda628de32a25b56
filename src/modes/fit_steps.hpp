// A fit's own steps: its inputs read and checked before the guide, the map and playlist it
// writes, and its placeholders. Each returns a value and never prints.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/run_plan.hpp"
#include "files/guide_files.hpp"
#include "files/outcome.hpp"
#include "files/output_file.hpp"
#include "map_pass/map_pass.hpp"
#include "maps/channel_map.hpp"
#include "maps/fill_entries.hpp"
#include "maps/playlist.hpp"
#include "maps/playlist_fit.hpp"
#include "platform/file_system.hpp"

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

// The map the fit makes of a guide's channel section, into `map`: the fit's own text, which it
// always can read (a map it cannot read is a bug).
void ParseFittedMap(const Plan& plan, PlaylistFit& fit, const std::vector<GuideChannel>& channels,
                    ChannelMap& map);

// What a pass of the fitted map asks of a channel met after the programmes began: once an id,
// those not yet `known`; the fit matches it on its own, and its line joins `map`.
MapPass::Late TakeLateChannels(PlaylistFit& fit, ChannelMap& map,
                               std::unordered_set<std::string>& known);
