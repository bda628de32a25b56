// Time shifts of a channel map: "+H", "-H", "+H:MM" or "-H:MM" (up to 48 hours), and XMLTV times
// moved by them. Works on bytes; never reads a file.
#pragma once

#include <string>
#include <string_view>

// The shift `text` stands for, in minutes (`minutes` may be 0 for "+0"); false for anything
// else: no sign, more than 48 hours, minutes of 60 or more, other bytes.
bool ParseTimeShift(std::string_view text, int& minutes);

// `time` (an XMLTV time: YYYYMMDDhhmm, then perhaps ss, then anything such as " +0100", kept as
// written) moved by `minutes`, with carries through days, months, years and 29 February, in
// `out`. False, with `out` untouched, for a time with less than YYYYMMDDhhmm in digits, or a
// date that does not exist.
bool ShiftTime(std::string_view time, int minutes, std::string& out);

// Whether a time that ShiftTime could not move is only short: fewer than the twelve digits of
// YYYYMMDDhhmm, then nothing or a blank (a date alone, "2026122406"). Any other is no XMLTV time
// at all ("2026-12-24 06:00", a month 13).
bool IsShortTime(std::string_view time);
