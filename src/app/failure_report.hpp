// The failure report: the text the entry prints on standard error when a file or console
// operation failed. Only the entry uses it.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.hpp"

// The message of the report, without its full stop: "File not found", "Invalid filename",
// "Too many open files", "File access denied", "Corrupt compressed data" or "I/O error N".
std::string FailureMessage(Status failure);

// The report of a failure to write `file`, one of several outputs of a run: "Error: cannot
// write FILE: no space left on device (I/O error 28)", CR LF ended.
std::string WriteFailureReport(Status failure, const std::string& file);

// The failure report as the tool prints it on standard error: the fixed kind word, `module`
// (the executable's file name), the step's code and the message with its full stop, CR LF ends.
std::string FailureReport(Status failure, std::string_view module);
