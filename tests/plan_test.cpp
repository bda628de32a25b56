/*
 * Checks how MakePlan turns scanned arguments into either a refusal or a plan for writing the
 * output. Files are made in a TestFolder first, because the outcome depends on what exists on
 * disk. The refusal table fixes which check wins, and the two tests after it look at the plan: in
 * place or not, direct or through a temporary file.
 */
#include "plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.hpp"

namespace {

RunSettings Settings(const std::vector<std::string>& args) {
  // The views point into the strings of args. A list written in the call lives to the end of the
  // full expression, thus through the MakePlan around it.
  const std::vector<std::string_view> views(args.begin(), args.end());
  return ScanArguments(views);
}

TEST(MakePlan, RefusesInTheOrderTheChecksAreMade) {
  TestFolder folder;
  const std::string guide = folder / "guide.xml", map = folder / "map.tsv";
  WriteFile(guide, "<tv/>\n");
  WriteFile(map, "a\tb\n");
  const std::string missing = folder / "missing.xml";
  // Usage refusals carry no message. The case with a missing source and both --map and --from
  // shows the order: the clash of options is reported, not the missing file. A map path with an
  // empty file name counts as no map file.
  struct Case {
    std::vector<std::string> args;
    bool usage;
    std::string message;  // empty with `usage` false: no refusal
  } cases[] = {
      {{guide, "--from", "a", "--output", "o.xml"}, true, ""},
      {{guide, "--from", "a", "--to", "b"}, true, ""},
      {{"--map", map, "--output", "o.xml"}, true, ""},
      {{missing, "--from", "a", "--to", "b", "--output", "o.xml"},
       false,
       "Source file does not exist"},
      {{missing, "--map", map, "--from", "a", "--output", "o.xml"},
       false,
       "--map cannot be combined with --from, --to or --display"},
      {{missing, "--map", map, "--output", "o.xml"}, false, "Source file does not exist"},
      {{guide, "--map", missing, "--output", "o.xml"}, false, "Map file does not exist"},
      {{guide, "--map", folder / "", "--output", "o.xml"}, false, "Map file does not exist"},
      {{guide, "--map", map, "--output", "o.xml"}, false, ""},
  };
  FileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Plan plan;
    const std::optional<Refusal> refused = MakePlan(Settings(c.args), files, plan);
    if (!c.usage && c.message.empty()) {
      EXPECT_FALSE(refused);
      continue;
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->usage, c.usage);
    EXPECT_EQ(refused->message, c.message);
  }
}

TEST(MakePlan, AnOutputThatIsTheInputMakesAnInPlaceRunThroughATemporaryFile) {
  TestFolder folder;
  const std::string guide = folder / "guide.xml";
  WriteFile(guide, "<tv/>\n");
  FileSystem files;
  Plan plan;
  ASSERT_FALSE(
      MakePlan(Settings({guide, "--from", "a", "--to", "b", "--output", guide}), files, plan));
  EXPECT_TRUE(plan.in_place);
  // Where file names ignore letter case, the paths are the ones the summary shows.
  EXPECT_EQ(plan.temporary, TemporaryPath(plan.destination));
  EXPECT_TRUE(plan.temporary.ends_with("guide.~tm"));
  EXPECT_TRUE(IsSameFile(plan.destination, guide));

  EXPECT_TRUE(plan.replaces);
  EXPECT_FALSE(plan.direct);
}

// Every output that is a regular file, or none yet, is written beside its place and renamed
// over it; anything else is written as it is.
TEST(MakePlan, AnOutputFileIsWrittenToATemporaryFileBesideIt) {
  TestFolder folder;
  const std::string guide = folder / "guide.xml";
  WriteFile(guide, "<tv/>\n");
  WriteFile(folder / "old.xml", "<tv/>\n");
  // For named.~tm, replacing the extension would give the output path itself, so the plan adds a
  // second .~tm instead.
  struct Case {
    std::string output;
    bool direct, replaces;
    std::string temporary;  // its file name
  } cases[] = {
      {folder / "new.xml", false, false, "new.~tm"},
      {folder / "old.xml", false, true, "old.~tm"},
      {folder / "named.~tm", false, false, "named.~tm.~tm"},
      {folder / "", true, false, ""},
  };
  FileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    Plan plan;
    ASSERT_FALSE(
        MakePlan(Settings({guide, "--from", "a", "--to", "b", "--output", c.output}), files, plan));
    EXPECT_FALSE(plan.in_place);
    EXPECT_EQ(plan.direct, c.direct);
    EXPECT_EQ(plan.replaces, c.replaces);
    EXPECT_TRUE(plan.temporary.ends_with(c.temporary)) << plan.temporary;
    // Any string ends with an empty one, so the check above says nothing in the direct case; this
    // one requires that no temporary name is set there.
    EXPECT_EQ(plan.temporary.empty(), c.temporary.empty());
  }
}

}  // namespace
