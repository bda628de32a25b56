// The work of each mode, after its plan: one function a mode, in a file of its own
// (channel_mode.cpp, map_mode.cpp). Each returns what its run came to and never prints.
#pragma once

#include "command_line.hpp"
#include "file_system.hpp"
#include "guide_files.hpp"
#include "plan.hpp"

// Moves one channel: --from, --to and perhaps --display.
Outcome MoveOneChannel(const RunSettings& settings, const Plan& plan, FileSystem& files);

// Moves every channel of a map file in one pass; the map is read and checked whole first.
Outcome MoveByMap(const RunSettings& settings, const Plan& plan, FileSystem& files);
