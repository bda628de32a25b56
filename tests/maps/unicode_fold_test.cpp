// Folding for matching, on the platform's own tables: the forms names meet in practice.

#include "maps/unicode_fold.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FoldForMatching, FoldsFormsCaseAndMarks) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"BBC One", "bbc one"}, {"A-B_C.d", "a b c d"}, {"ABC+1", "abc+1"},
      {"Télé", "tele"},       {"ＺＤＦ", "zdf"},      {"ᴴᴰ", "hd"},
      {"Ωmega", "ωmega"},     {"東京", "東京"},       {"x\xe9y", "x\xe9y"},  // not UTF-8: as bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FoldForMatching(c.text), c.folded);
  }
}

}  // namespace
