#include <gtest/gtest.h>

#include <string>

#include "platform.hpp"

namespace {

TEST(TemporaryPath, ReplacesTheExtensionOfTheFileNameOnly) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"guide.xml", "guide.~tm"},
      {"guide", "guide.~tm"},
      {"x.y.z", "x.y.~tm"},
      {"a.b/guide", "a.b/guide.~tm"},
      {"/srv/epg.d/tv.xml", "/srv/epg.d/tv.~tm"},
      {"guide.~tm", "guide.~tm"},
      {".hidden", ".~tm"},
      {"dir/.hidden", "dir/.~tm"},
      {"a.b\\guide", "a.~tm"},  // a backslash is an ordinary byte of a Linux file name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TemporaryPath(c.path), c.want);
  }
}

}  // namespace
