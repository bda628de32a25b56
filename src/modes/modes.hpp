// The work of each mode, after its plan: one function a mode, in a file of its own
// (channel_mode.cpp, map_mode.cpp, fit_mode.cpp, list_mode.cpp). Each returns what its run came to
// and never prints.
#pragma once

#include "cli/command_line.hpp"
#include "cli/plan.hpp"
#include "files/guide_files.hpp"
#include "maps/channel_map.hpp"
#include "passes/map_pass.hpp"
#include "platform/file_system.hpp"

// Moves one channel: --from, --to and perhaps --display.
Outcome MoveOneChannel(const Plan& plan, FileSystem& files);

// Moves every channel of a map file in one pass; the map is read and checked whole first.
Outcome MoveByMap(const Plan& plan, FileSystem& files);

// Fits the guide to a playlist in one pass: the channel section is matched to the playlist's
// entries when the first programme comes, then passed as a map run that leaves out the rest;
// perhaps writes the map it used.
Outcome FitToPlaylist(const Plan& plan, FileSystem& files);

// Lists the guide's channels as a table, the run's output, on standard output.
Outcome ListChannels(const Plan& plan, FileSystem& files);

// Shared by the map runs (map_mode.cpp): the plan's map read whole and checked, a failure or a
// refusal naming its bad line; a source reading the text ahead of the pass on a thread of its own
// when the run has workers (the system's copy and decoding beside the pass, for the
// single-channel run, the listing and a fit that cannot pass in pieces), or null for the text to
// be read directly (with one worker, or from a pipe); how many workers pass the text in pieces
// (RunParallelMapPass) in a run that `leaves_out` channels or not, or 0 for one pass on the run's
// thread (with one worker, or from a pipe);
// and the report's lines for what a run that leaves out channels left out, for the times it
// could not shift and for a guide that ends inside an element (each empty when none).
// Tells the file work that a 0x1A ended the text, as the pass's cutter saw it; for standard input,
// which cannot be read again, what followed the mark is counted here, from `rest` on.
Status NoteEndMark(const Plan& plan, const EndMark& seen, ByteSource& rest, PassEnd& end);
Outcome ReadMapFile(const Plan& plan, FileSystem& files, ChannelMap& map);
std::unique_ptr<ByteSource> ReadAheadOf(const Plan& plan, ByteSource& text);
int MapPassWorkers(const Plan& plan, bool leaves_out);
std::string LeftOutLine(const MapCounts& counts);
std::string NotShiftedLine(const MapCounts& counts);
std::string CutShortLine(const MapCounts& counts);
