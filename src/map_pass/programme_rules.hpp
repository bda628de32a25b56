// What a map pass does to every programme beside the map, for the guides players take: the time
// window it keeps, the child elements it leaves out, and whether it repairs the text (see
// xmltv/text_repair.hpp). One record, made from the plan, read by every pass of the run.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "xmltv/xmltv_time.hpp"

struct ProgrammeRules {
  bool repair = false;
  bool utf8 = false;  // the text is UTF-8: the repairs mend bytes that are no UTF-8
  // The guide's DOCTYPE does not go out (a merge's later guide): the entities it declares are
  // written out as their values.
  bool write_out_declared = false;
  // The window, in seconds since 1970 UTC: a programme is kept when it ends after `from` and
  // starts before `to`; one without a stop when its start lies in [from, to).
  bool windowed = false;
  int64_t from = std::numeric_limits<int64_t>::min();
  int64_t to = std::numeric_limits<int64_t>::max();
  // Child elements of a programme left out with their content, by name.
  std::vector<std::string> drops;

  bool Changes() const { return repair || windowed || !drops.empty(); }
};

// Whether a programme of these start and stop times (as written; `stop` empty when it has none),
// moved by `shift_minutes`, lies in the window. A programme whose start is no XMLTV time is kept:
// there is nothing to tell it by. A stop that is no XMLTV time is taken for none.
bool InWindow(const ProgrammeRules& rules, std::string_view start, std::string_view stop,
              int shift_minutes, DayCache* cache);
