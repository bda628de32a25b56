/*
 * Tests a programme's shifted times against the window, upper bound first.
 */
#include "map_pass/programme_rules.hpp"

bool InWindow(const ProgrammeRules& rules, std::string_view start, std::string_view stop,
              int shift_minutes, DayCache* cache) {
  int64_t begins = 0, ends = 0;
  if (!XmltvInstant(start, begins, cache)) return true;
  const int64_t shift = int64_t{shift_minutes} * 60;
  begins += shift;
  if (begins >= rules.to) return false;
  // With `from` 3600, a shifted stop of 3600 is out; lacking a stop, a start of 3600 is in.
  if (!stop.empty() && XmltvInstant(stop, ends, cache)) return ends + shift > rules.from;
  return begins >= rules.from;
}
