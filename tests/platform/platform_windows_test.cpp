/*
 * Holds two platform functions to fixed tables of Windows answers: the temporary path made from a
 * given path, and the message that a step and a system error code lead to.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/failure_report.hpp"
#include "platform/platform.hpp"

namespace {

TEST(TemporaryPath, CountsBackslashColonAndSlashAsSeparators) {
  // The extension runs from the last dot behind the last separator: "a.b\guide" has none and gains
  // one, while in "c:.hidden" everything after the colon is replaced.
  struct Case {
    std::string path, want;
  } cases[] = {
      {"guide.xml", "guide.~tm"},     {"guide", "guide.~tm"},
      {"x.y.z", "x.y.~tm"},           {"a.b\\guide", "a.b\\guide.~tm"},
      {"a.b/guide", "a.b/guide.~tm"}, {"c:guide", "c:guide.~tm"},
      {"c:.hidden", "c:.~tm"},        {"d:\\epg.d\\tv.xml", "d:\\epg.d\\tv.~tm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TemporaryPath(c.path), c.want);
  }
}

TEST(SystemError, GivesTheSystemsOwnCodesTheirNamedMessages) {
  struct Case {
    Step step;
    // A Windows code without a named message shows its number, as 32 does.
    int error;
    std::string message;
  } cases[] = {
      {Step::OpenInput, 2, "File not found"},         {Step::CreateOutput, 3, "Invalid filename"},
      {Step::CreateOutput, 4, "Too many open files"}, {Step::ReplaceInput, 5, "File access denied"},
      {Step::CreateOutput, 32, "I/O error 32"},   // the sharing violation
      {Step::WriteOutput, 112, "I/O error 112"},  // the disk is full
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FailureMessage(SystemError(c.step, c.error)), c.message);
  }
}

}  // namespace
