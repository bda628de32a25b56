// The plan of a run: what it will do, made once from the settings as typed, with the platform's
// path policy applied here and nowhere else. A run that cannot go ahead gets a Refusal instead.
#pragma once

#include <optional>
#include <string>

#include "command_line.hpp"
#include "file_system.hpp"
#include "status.hpp"

enum class Mode { OneChannel, Map };

struct Plan {
  Mode mode = Mode::OneChannel;
  std::string source;       // the guide to read
  std::string destination;  // where the result ends up
  bool in_place = false;    // destination is the source: written to `temporary`, then renamed
  std::string temporary;    // the path written by an in-place run; empty otherwise
  std::string map;          // the map file to read (map mode)
};

// The mode the settings ask for: a map run when --map was given.
Mode ModeOf(const RunSettings& settings);

// The checks every run makes before it opens a file, in order: the settings it needs (the usage
// text), the options it cannot take, the input and, for a map run, the map. Then the plan: the
// paths to open (as typed where the platform keeps letter case, as shown where it does not), and
// whether the run is in place: paths typed alike, or alike but for letter case and naming the
// same file.
std::optional<Refusal> MakePlan(const RunSettings& settings, FileSystem& files, Plan& plan);
