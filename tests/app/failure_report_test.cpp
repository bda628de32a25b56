#include "app/failure_report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The messages that do not depend on the system's error codes; those that do are in the
// platform's own tests.
TEST(FailureReport, NamesTheStepAndTheMessage) {
  struct Case {
    Status failure;
    std::string message;
  } cases[] = {
      {{Step::OutputIsInput, 0}, "I/O error 32"},
      {{Step::ConsoleCheck, 9}, "I/O error 105"},
      {{Step::Decompress, 0}, "Corrupt compressed data"},
      {{Step::WriteOutput, 28}, "I/O error 28"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FailureMessage(c.failure), c.message);
  }
  EXPECT_EQ(
      FailureReport({Step::Decompress, 0}, "tunemender"),
      "Exception IOError in module tunemender at 00000041.\r\nCorrupt compressed data.\r\n\r\n");
}

}  // namespace
