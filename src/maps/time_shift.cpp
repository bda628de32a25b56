/*
 * Reads the shifts of a channel map and applies them to the leading twelve digits of a guide's
 * times. ShiftTime rewrites the clock in place when the day stays the same, and otherwise goes
 * through a count of days. IsShortTime is meant for times ShiftTime has refused.
 */
#include "maps/time_shift.hpp"

#include <cstdint>

#include "xmltv/xmltv_time.hpp"

bool ParseTimeShift(std::string_view text, int& minutes) {
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return false;
  const int sign = text[0] == '-' ? -1 : 1;
  text.remove_prefix(1);
  const size_t colon = text.find(':');
  const std::string_view hours_text = text.substr(0, colon);
  int hours = 0, mins = 0;
  if (hours_text.empty() || hours_text.size() > 2 ||
      !DigitsAt(hours_text, 0, hours_text.size(), hours)) {
    return false;
  }
  if (colon != std::string_view::npos) {
    const std::string_view mins_text = text.substr(colon + 1);
    if (mins_text.size() != 2 || !DigitsAt(mins_text, 0, 2, mins) || mins >= 60) return false;
  }
  if (hours > 48 || (hours == 48 && mins > 0)) return false;
  // The sign covers hours and minutes together: "-1:30" gives -90, and "-0:30" keeps its sign.
  // `minutes` is written only on success.
  minutes = sign * (hours * 60 + mins);
  return true;
}

bool ShiftTime(std::string_view time, int minutes, std::string& out) {
  int year, month, day, hour, minute;
  if (!DigitsAt(time, 0, 4, year) || !DigitsAt(time, 4, 2, month) || !DigitsAt(time, 6, 2, day) ||
      !DigitsAt(time, 8, 2, hour) || !DigitsAt(time, 10, 2, minute)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(year, month) || hour > 23 || minute > 59) {
    return false;
  }
  // Most shifts stay within the day: only the clock changes, and the date is kept as written.
  if (const int clock = hour * 60 + minute + minutes; clock >= 0 && clock < 1440) {
    out.assign(time);
    out[8] = static_cast<char>('0' + clock / 600);
    out[9] = static_cast<char>('0' + clock / 60 % 10);
    out[10] = static_cast<char>('0' + clock % 60 / 10);
    out[11] = static_cast<char>('0' + clock % 10);
    return true;
  }
  int64_t total = (DaysFromCivil(year, month, day) * 24 + hour) * 60 + minute + minutes;
  // Rounds down, as plain division would round a negative total towards zero: -1 gives day -1 and
  // minute 1439, which is 23:59.
  const int64_t days = total >= 0 ? total / 1440 : (total - 1439) / 1440;
  total -= days * 1440;
  int64_t y;
  int m, d;
  CivilFromDays(days, y, m, d);
  if (y < 0 || y > 9999) return false;
  // Written by hand: a guide has a time shift or two in every programme, and snprintf took a
  // sixth of a run.
  char head[12];
  const int fields[] = {static_cast<int>(y / 100),    static_cast<int>(y % 100),   m, d,
                        static_cast<int>(total / 60), static_cast<int>(total % 60)};
  for (int i = 0; i < 6; ++i) {
    head[2 * i] = static_cast<char>('0' + fields[i] / 10);
    head[2 * i + 1] = static_cast<char>('0' + fields[i] % 10);
  }
  out.assign(head, 12);
  // `time` must not view the text of `out`, which is overwritten before this tail is read.
  out.append(time.substr(12));  // seconds and zone as written
  return true;
}

bool IsShortTime(std::string_view time) {
  // Empty text counts as short. Twelve digits do not, even when their date does not exist.
  size_t digits = 0;
  while (digits < time.size() && time[digits] >= '0' && time[digits] <= '9') ++digits;
  return digits < 12 && (digits == time.size() || time[digits] == ' ');
}
