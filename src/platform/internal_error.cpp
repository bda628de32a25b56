#include "platform/internal_error.hpp"

#include <cstdlib>
#include <string>

#include "platform/platform.hpp"

void InternalError(std::string_view what) {
  // The console may be gone as well: nothing more can be done about that here.
  WriteBytes(StandardError(), "tunemender: internal error: " + std::string(what) + "\n",
             Step::ConsoleWrite);
  std::abort();
}
