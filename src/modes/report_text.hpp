// Pieces of the report lines that the runs print after their summary: a count with its noun in
// the singular or the plural, and a list of names (the first 10, each cut to 60 characters, and
// how many more), so that a report line stays a line whatever a guide or playlist holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// "1 channel", "2 channels".
std::string Counted(size_t count, std::string_view one, std::string_view many);

// `name` cut after its 60th character (UTF-8 code points, never inside one), with "…" after the
// cut; as it is when it is not longer.
std::string CutName(std::string_view name);

// "A, B, C": the first 10 names, cut, then ", and N more"; an empty name as `empty`. `total`,
// when larger, is how many there are in all, of which `names` holds the first.
std::string ListOfNames(const std::vector<std::string>& names, std::string_view empty = "",
                        size_t total = 0);
