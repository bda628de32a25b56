/*
 * Checks how a Status, a step paired with an errno value, turns into text: first the bare message
 * for each pair in a table, then one full report around such a message. Each Status is built by
 * hand, so no system call has to fail.
 */
#include "status.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(FailureReport, NamesTheStepAndTheMessage) {
  struct Case {
    // Both members decide the message: ENOTDIR is "Invalid filename" for CreateOutput but falls
    // back to "I/O error 20" for OpenInput.
    Status failure;
    std::string message;
  } cases[] = {
      {{Step::OpenInput, ENOENT}, "File not found"},
      {{Step::CreateOutput, ENOENT}, "Invalid filename"},
      {{Step::CreateOutput, ENOTDIR}, "Invalid filename"},
      {{Step::OpenInput, ENOTDIR}, "I/O error 20"},
      {{Step::ReplaceInput, ENOENT}, "I/O error 2"},
      {{Step::OpenInput, EMFILE}, "Too many open files"},
      {{Step::CreateOutput, ENFILE}, "Too many open files"},
      {{Step::OpenInput, EACCES}, "File access denied"},
      {{Step::CreateOutput, EPERM}, "File access denied"},
      {{Step::CreateOutput, EISDIR}, "File access denied"},
      {{Step::CreateOutput, EROFS}, "File access denied"},
      {{Step::CreateOutput, ETXTBSY}, "File access denied"},
      {{Step::ReadInput, EIO}, "I/O error 5"},  // not "File access denied": errno 5 is EIO
      {{Step::WriteOutput, ENOSPC}, "I/O error 28"},
      {{Step::ConsoleWrite, EPIPE}, "I/O error 32"},
      {{Step::OutputIsInput, 0}, "I/O error 32"},
      {{Step::ConsoleCheck, EBADF}, "I/O error 105"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FailureMessage(c.failure), c.message);
  }
  // The report adds the module name, a full stop after the message, CR LF line ends and a closing
  // empty line.
  EXPECT_EQ(FailureReport({Step::CreateOutput, ENOENT}, "tunemender"),
            "Exception IOError in module tunemender at 00000030.\r\nInvalid filename.\r\n\r\n");
}

}  // namespace
