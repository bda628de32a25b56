// The report lines that the runs print after their summary, and their pieces: a count with its
// noun in the singular or the plural, and a list of names (the first 10, each cut to 60
// characters, and how many more), so that a report line stays a line whatever a guide or
// playlist holds; the lines of a map pass, a fit and a merge, and the refusals of a run with
// nothing to write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/run_plan.hpp"
#include "map_pass/map_pass.hpp"
#include "maps/channel_map.hpp"
#include "maps/playlist_fit.hpp"
#include "merge/merge_pass.hpp"
#include "platform/status.hpp"

// "1 channel", "2 channels".
std::string Counted(size_t count, std::string_view one, std::string_view many);

// `name` cut after its 60th character (UTF-8 code points, never inside one), with "…" after the
// cut; as it is when it is not longer.
std::string CutName(std::string_view name);

// "A, B, C": the first 10 names, cut, then ", and N more"; an empty name as `empty`. `total`,
// when larger, is how many there are in all, of which `names` holds the first.
std::string ListOfNames(const std::vector<std::string>& names, std::string_view empty = "",
                        size_t total = 0);

// The report's lines of a map pass, each empty when it has nothing to say: what a run that
// leaves out channels left out; the times it could not shift; a guide that ends inside an
// element.
std::string LeftOutLine(const MapCounts& counts);
std::string NotShiftedLine(const MapCounts& counts);
// The refusal of a run whose guide (one) or guides hold no channel and no programme element: an
// empty download never takes the place of a guide.
Refusal NothingToWrite(const Plan& plan, bool one_guide);
// The refusal of a fit where no entry of the playlist matched a channel of its guide (one) or
// guides.
Refusal NoMatch(const Plan& plan, bool one_guide);

// A guide that ended inside an element, which was left out, named as the summary names it.
std::string CutShortLine(const Plan& plan, const MapCounts& counts);

// What the programme rules did, a line each when there is something to say: the programmes the
// window left out, the children left out, the text repaired.
std::string RulesReport(const Plan& plan, const MapCounts& counts);

// A map run's report after the summary: what moved, what was left out, what the guide did not
// have, the times it could not shift.
std::string MapReport(const ChannelMap& map, const MapCounts& counts, bool only_mapped);

// A fit's first report lines: how many entries matched and how, `per_guide`'s lines, then the
// entries that were ambiguous or not found.
std::string MatchedLines(const FitCounts& fit, bool with_map,
                         const std::vector<std::string>& per_guide);

// A merge's report lines: a line a guide, in priority order, with what the output took from it
// and left out, then the times that could not be compared; and a line for each guide that ended
// inside an element.
std::string MergeReportLines(const Plan& plan, const MergeCounts& counts);
std::string CutShortLines(const Plan& plan, const MergeCounts& counts);
