// The plan of a run (files/run_plan.hpp): what it will do, made once from the settings as typed,
// with the platform's path policy applied here and nowhere else. A run that cannot go ahead gets
// a Refusal instead.
#pragma once

#include <optional>
#include <string>

#include "cli/command_line.hpp"
#include "cli/run_plan.hpp"
#include "platform/file_system.hpp"
#include "platform/status.hpp"

// The checks every run makes before it opens a file, in order: the settings it needs (the usage
// text), the options it cannot take, the input and, for a map run, the map. Then the plan: the
// paths to open (as typed where the platform keeps letter case, as shown where it does not);
// whether the run is in place (paths typed alike, or alike but for letter case and naming the
// same file); and where the result is written: a temporary file beside the file it replaces,
// with the extension ".~tm" (appended to a name that already has it), for every output that is
// a regular file or none yet. "-" stands for standard input or output, never for a file, so a
// run with it is never in place.
std::optional<Refusal> MakePlan(const RunSettings& settings, FileSystem& files, Plan& plan);

// Where an output that is not the guide's (a written map or playlist) goes: a plan of its own
// that writes `path` as the run's plan would write a destination that is not in place, refusing
// to take the place of the run's guides or playlist. MakePlan puts it in the run's plan
// (other_outputs).
Plan PlanOfOutput(const Plan& run, const std::string& path, FileSystem& files);
