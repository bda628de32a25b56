// The steps of a guide that every run writing by a map pass takes: the map read and checked, the
// text read ahead, the programme rules from the plan, the channel section scanned, a 0x1A told.
// Each returns a value and never prints.
#pragma once

#include <memory>
#include <vector>

#include "cli/run_plan.hpp"
#include "files/guide_files.hpp"
#include "files/outcome.hpp"
#include "map_pass/programme_rules.hpp"
#include "maps/channel_map.hpp"
#include "maps/playlist_fit.hpp"
#include "platform/file_system.hpp"
#include "streams/byte_stream.hpp"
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

// The programme rules of a run that writes a guide by a map pass (a map run, a fit, a merge):
// the plan's window and children to leave out, and the text repaired.
ProgrammeRules RulesOf(const Plan& plan);

// A guide's channel section, everything up to the first programme, read from `keeping`, which
// keeps it so that the pass can read it again.
Status ScanChannelSection(KeepingSource& keeping, std::vector<GuideChannel>& channels);
