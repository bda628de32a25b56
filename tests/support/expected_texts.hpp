// The tool's fixed texts as the end-to-end tests expect them, byte for byte.
#pragma once

#include <string>

inline const std::string kUsage =
    "Enter parameters:\r\n"
    "Tunemender INPUTFILE --from ID1 --to ID2 [--display DISP] --output OUTPUTFILE\r\n"
    "\r\n"
    " Tunemender replaces the channel ID ID1 to ID2 and writes OUTPUTFILE.\r\n"
    " If specified DISP is written as the new display name for that channel.\r\n";

// What a map run and a fit print when a setting they need is missing: the help's lines for them.
inline const std::string kMapUsage =
    "Usage:\r\n"
    "  tunemender INPUT [--map MAP [--only-mapped]] [RULES] --output OUTPUT\r\n"
    "--map MAP      lines of OLD<tab>NEW[<tab>NAME[<tab>SHIFT]]: exact ids, any\r\n"
    "               layout; an OLD on several lines is cloned; SHIFT is +H or -H:MM.\r\n"
    "--only-mapped  leave out the channels MAP does not name, with their programmes.\r\n";
inline const std::string kFitUsage =
    "Usage:\r\n"
    "  tunemender INPUT --playlist M3U [--map MAP] [--write-map FILE] [--output OUT]\r\n"
    "--playlist     keep and move the channels the M3U's entries match (by tvg-id,\r\n"
    "               then by name); MAP wins; --write-map/--write-playlist save them.\r\n"
    "--map MAP      lines of OLD<tab>NEW[<tab>NAME[<tab>SHIFT]]: exact ids, any\r\n"
    "               layout; an OLD on several lines is cloned; SHIFT is +H or -H:MM.\r\n"
    "--only-mapped  leave out the channels MAP does not name, with their programmes.\r\n";

// The failure report for the operation `code` (eight hexadecimal digits) and `message`.
// A path as the summary and the report show it: lower-cased (ASCII letters only).
inline std::string AsShown(std::string path) {
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return path;
}

inline std::string Report(const std::string& code, const std::string& message,
                          const std::string& module = "tunemender") {
  return "Exception IOError in module " + module + " at " + code + ".\r\n" + message + ".\r\n\r\n";
}
