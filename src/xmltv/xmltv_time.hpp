// XMLTV times as the calendar reads them: the civil arithmetic that moves a time by a shift, and
// a time read as an instant, its zone applied, so that times written in different zones compare.
// Pure functions over bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The `count` decimal digits of `text` from `at` as a number; false when there are fewer.
bool DigitsAt(std::string_view text, size_t at, size_t count, int& value);

// The days in `month` (1 to 12) of `year`, 29 February included.
int DaysIn(int64_t year, int month);

// Days from 1970-01-01 to the date, and back: the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day);

// `time` as seconds since 1970-01-01 00:00 UTC: YYYYMMDDhhmm, perhaps ss, then nothing (UTC, as
// XMLTV says) or a zone "+hhmm" / "-hhmm" or named (UTC, GMT, UT, Z and the usual abbreviations:
// BST, CET, CEST, EET, EEST, WET, WEST, EST, EDT, CST, CDT, MST, MDT, PST, PDT), with or without
// blanks before it. False for anything else: fewer digits, a date or clock that does not exist,
// another zone, bytes after it.
// `cache`, when given, keeps the last date read: the times of a guide mostly fall on the day
// before them.
struct DayCache {
  char date[8] = {};
  int64_t days = 0;
};
bool XmltvInstant(std::string_view time, int64_t& seconds, DayCache* cache = nullptr);

// A programme's start and stop (empty when it has none) as instants, as far as they are XMLTV
// times.
struct ProgrammeTimes {
  bool start_read = false;  // the start is an XMLTV time
  bool has_stop = false;
  bool stop_read = false;  // it has a stop, and that is an XMLTV time
  int64_t start = 0, stop = 0;
};
ProgrammeTimes ReadProgrammeTimes(std::string_view start, std::string_view stop,
                                  DayCache* cache = nullptr);

// The last instant an XMLTV time can say, 9999-12-31 23:59:59 UTC, in seconds since 1970.
constexpr int64_t kLastXmltvTime = int64_t{253402300799};

// `seconds` since 1970-01-01 00:00 UTC as an XMLTV time in UTC: "YYYYMMDDhhmmss +0000".
std::string XmltvTimeOf(int64_t seconds);
