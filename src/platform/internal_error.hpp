// A state the tool can never be in: a bug, never a failure of a file or of the console. It is
// said on standard error and the process aborts, so that tests and fuzzers catch it at once
// instead of a report that blames the system.
#pragma once

#include <string_view>

[[noreturn]] void InternalError(std::string_view what);
