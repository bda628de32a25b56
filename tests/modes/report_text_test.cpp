// The pieces of report lines: counts in the singular and plural, names cut at 60 characters
// (never inside a UTF-8 character), and the list of the first ten.

#include "modes/report_text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ReportText, CountsNamesAndLists) {
  EXPECT_EQ(Counted(0, "channel", "channels"), "0 channels");
  EXPECT_EQ(Counted(1, "channel", "channels"), "1 channel");
  EXPECT_EQ(Counted(2, "programme", "programmes"), "2 programmes");

  const std::string sixty(60, 'a');
  const std::string accents = std::string(59, 'a') + "\xc3\xa9\xc3\xa9";  // 61 characters
  const struct {
    std::string name, want;
  } cuts[] = {
      {"", ""},
      {sixty, sixty},
      {sixty + "b", sixty + "\xe2\x80\xa6"},
      {accents, std::string(59, 'a') + "\xc3\xa9\xe2\x80\xa6"},
      {std::string(10 << 20, 'x'), std::string(60, 'x') + "\xe2\x80\xa6"},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.name.substr(0, 80));
    EXPECT_EQ(CutName(c.name), c.want);
  }

  std::vector<std::string> names = {"A", "", sixty + "b"};
  EXPECT_EQ(ListOfNames(names, "(no name)"), "A, (no name), " + sixty + "\xe2\x80\xa6");
  names.assign(13, "N");
  EXPECT_EQ(ListOfNames(names), "N, N, N, N, N, N, N, N, N, N, and 3 more");
  names.assign(2, "N");  // the first of 100,000
  EXPECT_EQ(ListOfNames(names, "", 100'000), "N, N, and 99990 more");
}

}  // namespace
