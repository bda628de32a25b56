/*
 * Converts between XMLTV time text and seconds since 1970, with a day number as the step between
 * them. Reading takes the digits by position, checks the date, turns it into a day number and
 * subtracts the zone; writing splits the seconds into day and clock and turns the day number back
 * into a date. The functions keep no state of their own: the last date read lives in the DayCache
 * that a caller may pass in.
 */
#include "xmltv/xmltv_time.hpp"

#include <cstdio>
#include <cstring>

// On a short text `value` is left alone, but a non-digit leaves it half built, so the result must
// be tested before the value is used.
bool DigitsAt(std::string_view text, size_t at, size_t count, int& value) {
  if (text.size() < at + count) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

namespace {

bool IsLeap(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The zones XMLTV's own examples name, and those of the guides people meet, in minutes east of
// UTC.
struct NamedZone {
  std::string_view name;
  int minutes;
};
constexpr NamedZone kNamedZones[] = {
    {"UTC", 0},    {"GMT", 0},    {"UT", 0},     {"Z", 0},      {"BST", 60},
    {"CET", 60},   {"CEST", 120}, {"EET", 120},  {"EEST", 180}, {"WET", 0},
    {"WEST", 60},  {"EST", -300}, {"EDT", -240}, {"CST", -360}, {"CDT", -300},
    {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420},
};

// The zone named `name`, in any letter case.
bool ZoneNamed(std::string_view name, int& minutes) {
  for (const NamedZone& zone : kNamedZones) {
    if (zone.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
      same = c == zone.name[i];
    }
    if (same) {
      minutes = zone.minutes;
      return true;
    }
  }
  return false;
}

}  // namespace

int DaysIn(int64_t year, int month) {
  // The month is used as an index unchecked; XmltvInstant tests 1 to 12 before it calls this.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count with the year before, so a year runs from March and a leap day
  // comes last.
  y -= m <= 2;
  // Division truncates, so negative years are moved down first: -1 gives -400 / 400, era -1, and
  // yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The days before a month counted from March: May is 2, and (153 * 2 + 2) / 5 = 61, March's 31
  // and April's 30.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365. On an era's last day, 146096, this is (146096
  // - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

bool XmltvInstant(std::string_view time, int64_t& seconds, DayCache* cache) {
  int64_t days;
  // Only dates that passed the checks below are stored, so a hit skips both the checks and the
  // arithmetic.
  if (cache != nullptr && time.size() >= 8 && std::memcmp(time.data(), cache->date, 8) == 0) {
    days = cache->days;
  } else {
    int year, month, day;
    if (!DigitsAt(time, 0, 4, year) || !DigitsAt(time, 4, 2, month) || !DigitsAt(time, 6, 2, day) ||
        month < 1 || month > 12 || day < 1 || day > DaysIn(year, month)) {
      return false;
    }
    days = DaysFromCivil(year, month, day);
    if (cache != nullptr) {
      std::memcpy(cache->date, time.data(), 8);
      cache->days = days;
    }
  }
  int hour, minute, second = 0;
  if (!DigitsAt(time, 8, 2, hour) || !DigitsAt(time, 10, 2, minute) || hour > 23 || minute > 59) {
    return false;
  }
  size_t at = 12;
  // A digit here must begin two digits of seconds; a single one fails the time.
  if (at < time.size() && time[at] >= '0' && time[at] <= '9') {
    if (!DigitsAt(time, at, 2, second) || second > 59) return false;
    at += 2;
  }
  while (at < time.size() && time[at] == ' ') ++at;
  int zone = 0;  // minutes east of UTC
  if (at < time.size() && time[at] != '+' && time[at] != '-') {
    if (!ZoneNamed(time.substr(at), zone)) return false;
  } else if (at < time.size()) {
    int zone_hours, zone_minutes;
    // The exact length refuses bytes after the zone.
    if ((time[at] != '+' && time[at] != '-') || time.size() != at + 5 ||
        !DigitsAt(time, at + 1, 2, zone_hours) || !DigitsAt(time, at + 3, 2, zone_minutes) ||
        zone_minutes > 59) {
      return false;
    }
    zone = (time[at] == '-' ? -1 : 1) * (zone_hours * 60 + zone_minutes);
  }
  // Local time is ahead of UTC by the zone, so it is subtracted: 01:00 +0100 is 00:00 UTC.
  seconds = ((days * 24 + hour) * 60 + minute - zone) * 60 + second;
  return true;
}

std::string XmltvTimeOf(int64_t seconds) {
  constexpr int64_t kDay = 24 * 60 * 60;
  int64_t days = seconds / kDay, rest = seconds % kDay;
  // Before 1970 the remainder is negative: -1 becomes day -1 with 86399 seconds, 23:59:59 on
  // 1969-12-31.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld%02d%02d%02d%02d%02d +0000", static_cast<long long>(year),
                month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return text;
}

ProgrammeTimes ReadProgrammeTimes(std::string_view start, std::string_view stop, DayCache* cache) {
  ProgrammeTimes times;
  times.start_read = XmltvInstant(start, times.start, cache);
  times.has_stop = !stop.empty();
  // A stop on the start's day finds its date in the cache the start has just filled.
  times.stop_read = times.has_stop && XmltvInstant(stop, times.stop, cache);
  return times;
}
