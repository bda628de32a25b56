// The work of each mode, after its plan: one function a mode, in a file of its own
// (channel_mode.cpp, map_mode.cpp, fit_mode.cpp, list_mode.cpp, merge_mode.cpp,
// merge_fit_mode.cpp). Each returns what
// its run came to and never prints.
#pragma once

#include "cli/plan.hpp"
#include "files/outcome.hpp"
#include "platform/file_system.hpp"

// Moves one channel: --from, --to and perhaps --display.
Outcome MoveOneChannel(const Plan& plan, FileSystem& files);

// Moves every channel of a map file in one pass; the map is read and checked whole first.
Outcome MoveByMap(const Plan& plan, FileSystem& files);

// Fits the guide to a playlist in one pass: the channel section is matched to the playlist's
// entries when the first programme comes, then passed as a map run that leaves out the rest;
// perhaps writes the map it used.
Outcome FitToPlaylist(const Plan& plan, FileSystem& files);
// The same against several guides merged (FitToPlaylist hands such a run over): each entry is
// matched in each guide on its own, and the guides that matched it give its programmes, higher
// guides first, lower ones filling the gaps.
Outcome FitGuidesToPlaylist(const Plan& plan, FileSystem& files);

// Merges the guides into one by priority, the source's first: each channel from the highest
// guide that has it, the lower ones filling the gaps of its programmes; perhaps through a map.
Outcome MergeGuides(const Plan& plan, FileSystem& files);

// Lists the guide's channels as a table, the run's output, on standard output.
Outcome ListChannels(const Plan& plan, FileSystem& files);
