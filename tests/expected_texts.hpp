// The tool's fixed texts as the end-to-end tests expect them, byte for byte.
#pragma once

#include <string>

inline const std::string kUsage =
    "Enter parameters:\r\n"
    "Tunemender INPUTFILE --from ID1 --to ID2 [--display DISP] --output OUTPUTFILE\r\n"
    "\r\n"
    " Tunemender replaces the channel ID ID1 to ID2 and writes OUTPUTFILE.\r\n"
    " If specified DISP is written as the new display name for that channel.\r\n";

// The failure report for the operation `code` (eight hexadecimal digits) and `message`.
inline std::string Report(const std::string& code, const std::string& message,
                          const std::string& module = "tunemender") {
  return "Exception IOError in module " + module + " at " + code + ".\r\n" + message + ".\r\n\r\n";
}
