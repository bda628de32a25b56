#include "cli/plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/test_files.hpp"

namespace {

// The views point into the strings of `args` and own no text. A braced list at a call site lives
// until the end of the full expression, so it outlasts the MakePlan call it is nested in.
RunSettings Settings(const std::vector<std::string>& args) {
  const std::vector<std::string_view> views(args.begin(), args.end());
  return ScanArguments(views);
}

TEST(MakePlan, RefusesInTheOrderTheChecksAreMade) {
  TestFolder folder;
  const std::string guide = folder / "guide.xml", map = folder / "map.tsv";
  WriteFile(guide, "<tv/>\n");
  WriteFile(map, "a\tb\n");
  const std::string missing = folder / "missing.xml";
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
      {{guide, "--map", map, "--write-map", "w", "--output", "o.xml"},
       false,
       "--write-map needs --playlist"},
      // The options of other runs are told of, not answered with the single-channel usage.
      {{guide, "--write-playlist", "p.m3u", "--output", "o.xml"},
       false,
       "--write-playlist needs --playlist"},
      {{guide, "--write-map", "w"}, false, "--write-map needs --playlist"},
      {{guide, "--only-mapped", "--output", "o.xml"}, false, "--only-mapped needs --map"},
      // An option misspelt beside a mode's option; the single-channel run takes it for a name.
      {{guide, "--map", map, "--reprot", "r.json", "--output", "o.xml"},
       false,
       "unknown option --reprot"},
      {{guide, "--list", "--al"}, false, "unknown option --al"},
      {{"--reprot", "--from", "a", "--to", "b", "--output", "o.xml"},
       false,
       "Source file does not exist"},
      // A fit: an output, a map to write, or both.
      {{guide, "--playlist", map}, true, ""},
      {{"--playlist", map, "--output", "o.xml"}, true, ""},
      {{missing, "--playlist", map, "--to", "x", "--output", "o.xml"},
       false,
       "--playlist cannot be combined with --from, --to or --display"},
      {{missing, "--playlist", map, "--write-map", "w"}, false, "Source file does not exist"},
      {{guide, "--playlist", missing, "--write-map", "w"}, false, "Playlist file does not exist"},
      {{guide, "--playlist", map, "--map", missing, "--write-map", "w"},
       false,
       "Map file does not exist"},
      {{guide, "--playlist", map, "--write-map", "w"}, false, ""},
      {{missing, "--playlist", map, "--write-map", "Out.xml", "--output", "out.xml"},
       false,
       "--write-map and --output name the same file"},
      {{guide, "--playlist", map, "--map", map, "--only-mapped", "--output", "o.xml"}, false, ""},
      // A listing: the guide alone.
      {{"--list"}, true, ""},
      {{missing, "--list"}, false, "Source file does not exist"},
      {{guide, "--list", "--map", map}, false, "--list takes the guide alone"},
      {{guide, "--list", "--only-mapped"}, false, "--list takes the guide alone"},
      {{guide, "--list"}, false, ""},
      // Workers: a number from 1 to 64, checked after the mode's own checks.
      {{guide, "--threads", "0", "--map", map}, true, ""},
      {{guide, "--threads", "0", "--map", map, "--output", "o.xml"},
       false,
       "--threads takes a number from 1 to 64"},
      {{guide, "--threads", "65", "--list"}, false, "--threads takes a number from 1 to 64"},
      {{guide, "--threads", "4x", "--from", "a", "--to", "b", "--output", "o.xml"},
       false,
       "--threads takes a number from 1 to 64"},
      {{guide, "--threads", "", "--playlist", map, "--write-map", "w"},
       false,
       "--threads takes a number from 1 to 64"},
      {{guide, "--threads", "64", "--list"}, false, ""},
  };
  FileSystem files;
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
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

TEST(MakePlan, AFitOrAListingPlansItsOutputs) {
  TestFolder folder;
  const std::string guide = folder / "guide.xml", list = folder / "list.m3u";
  WriteFile(guide, "<tv/>\n");
  WriteFile(list, "#EXTM3U\n");
  FileSystem files;
  // The same plan is passed to every call below, so these checks also show that MakePlan resets
  // what an earlier run had set.
  Plan plan;
  ASSERT_FALSE(MakePlan(Settings({guide, "--playlist", list, "--write-map", folder / "w.map"}),
                        files, plan));
  EXPECT_EQ(plan.mode, Mode::Fit);
  // Only --write-map is given here, with no --output, so no guide gets written.
  EXPECT_TRUE(plan.reads_only);
  // By their names: where file names ignore letter case, the paths are as shown, in lower case.
  EXPECT_TRUE(plan.write_map.ends_with("w.map")) << plan.write_map;
  ASSERT_EQ(plan.other_outputs.size(), 1u);
  const Plan& written = plan.other_outputs.front();
  EXPECT_EQ(written.target, plan.write_map);
  // Four characters, the length of ".map", are cut before the new ending is added: "w.map" gives
  // "w.~tm".
  EXPECT_EQ(written.temporary, plan.write_map.substr(0, plan.write_map.size() - 4) + ".~tm");
  // The nested plan carries the playlist's path in its `map` field.
  EXPECT_EQ(written.map, plan.playlist);  // never written over
  EXPECT_TRUE(written.map.ends_with("list.m3u")) << written.map;
  EXPECT_FALSE(written.in_place);

  ASSERT_FALSE(MakePlan(Settings({guide, "--playlist", list, "--output", guide}), files, plan));
  EXPECT_FALSE(plan.reads_only);
  EXPECT_TRUE(plan.in_place);
  // The first call left one entry here; without --write-map the list has to be empty again.
  EXPECT_TRUE(plan.other_outputs.empty());

  // Two outputs whose names give one temporary name get one each.
  ASSERT_FALSE(MakePlan(Settings({guide, "--playlist", list, "--output", folder / "g.xml",
                                  "--write-map", folder / "g.tsv"}),
                        files, plan));
  ASSERT_EQ(plan.other_outputs.size(), 1u);
  // (Where file names ignore letter case, the paths are as shown, in lower case.)
  EXPECT_TRUE(plan.temporary.ends_with("g.~tm")) << plan.temporary;
  // Replacing the extension would turn both g.xml and g.tsv into "g.~tm", and the two outputs
  // would overwrite each other's data. The map keeps its whole name and gets the ending added
  // instead.
  EXPECT_TRUE(plan.other_outputs.front().temporary.ends_with("g.tsv.~tm"))
      << plan.other_outputs.front().temporary;
  // "g.~tm" has 5 characters and "g.tsv.~tm" has 9; what is left after cutting them is the folder,
  // which must be the same for both.
  EXPECT_EQ(plan.temporary.substr(0, plan.temporary.size() - 5),
            plan.other_outputs.front().temporary.substr(
                0, plan.other_outputs.front().temporary.size() - 9));

  ASSERT_FALSE(MakePlan(Settings({guide, "--list", "--THREADS", "3"}), files, plan));
  EXPECT_EQ(plan.workers, 3);
  ASSERT_FALSE(MakePlan(Settings({guide, "--list"}), files, plan));
  // Without --threads the count is not fixed, so only its range is checked. The checks that follow
  // look at this second listing as well.
  EXPECT_GE(plan.workers, 1);
  EXPECT_LE(plan.workers, kDefaultWorkers);
  EXPECT_EQ(plan.mode, Mode::List);
  EXPECT_TRUE(plan.to_standard_output);
  EXPECT_TRUE(plan.console_to_error);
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
  // Compared as files, not as text, since the planned path may differ from `guide` in letter case.
  EXPECT_TRUE(IsSameFile(plan.destination, guide));

  // The guide already exists, so the finished temporary file takes the place of an old one.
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
  // "named.~tm" gets a second ending, because swapping its extension would give the output's own
  // name. The last case names the folder itself, which is no regular file: it is written directly
  // and has no temporary file.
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
    // Needed beside the check above, since every string ends with an empty one: that check alone
    // would accept a temporary path in the direct case.
    EXPECT_EQ(plan.temporary.empty(), c.temporary.empty());
  }
}

// A merge lists its guides in priority order, and is in place over whichever guide its output
// names.
TEST(MakePlan, AMergeIsInPlaceOverTheGuideItsOutputNames) {
  TestFolder folder;
  const std::string a = folder / "a.xml", b = folder / "b.xml", c = folder / "c.xml";
  for (const std::string& guide : {a, b, c}) WriteFile(guide, "<tv/>\n");
  struct Case {
    std::string output;
    bool in_place;
    // Position of the guide that is written over, counting the source as 0 and the merged guides
    // from 1, so it is one more than the index in `merges`. It is also 0 when nothing is replaced,
    // so it has meaning only together with `in_place`.
    size_t replaced;
  } cases[] = {
      {folder / "out.xml", false, 0},
      {a, true, 0},
      {b, true, 1},
      {c, true, 2},
  };
  FileSystem files;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.output);
    Plan plan;
    ASSERT_FALSE(
        MakePlan(Settings({a, "--merge", b, "--Merge", c, "--output", k.output}), files, plan));
    EXPECT_EQ(plan.mode, Mode::Merge);
    // Where file names ignore letter case, the paths are the ones the summary shows.
    ASSERT_EQ(plan.merges.size(), 2u);
    // A repeated --merge adds a guide, in the order given, where a repeated --to or --output keeps
    // just the last value.
    EXPECT_TRUE(IsSameFile(plan.merges[0], b));
    EXPECT_TRUE(IsSameFile(plan.merges[1], c));
    EXPECT_EQ(plan.in_place, k.in_place);
    EXPECT_EQ(plan.replaced, k.replaced);
    if (k.in_place) {
      EXPECT_TRUE(IsSameFile(plan.target, k.output));
      EXPECT_TRUE(plan.replaces);
    }
  }
  // With a playlist it is a fit that reads the merged guides too.
  WriteFile(folder / "list.m3u", "#EXTM3U\n");
  Plan plan;
  ASSERT_FALSE(MakePlan(
      Settings({a, "--merge", b, "--playlist", folder / "list.m3u", "--output", folder / "o.xml"}),
      files, plan));
  EXPECT_EQ(plan.mode, Mode::Fit);
  // Guards the index below, and shows that choosing the fit mode does not drop the merged guide.
  ASSERT_EQ(plan.merges.size(), 1u);
  EXPECT_TRUE(IsSameFile(plan.merges[0], b));
}

}  // namespace

// The threads of a run are decided with its plan, once: the workers of a pass in pieces by what
// the run leaves out, none for a guide from a pipe, a merge's guides sharing them; stages
// whenever there is more than one worker.
TEST(MakePlan, DecidesTheRunsThreadsOnce) {
  TestFolder folder;
  const std::string guide = folder / "guide.xml", map = folder / "map.tsv";
  const std::string list = folder / "list.m3u", other = folder / "other.xml";
  WriteFile(guide, "<tv/>\n");
  WriteFile(other, "<tv/>\n");
  WriteFile(map, "a\tb\n");
  WriteFile(list, "#EXTM3U\n#EXTINF:-1,A\nhttp://a\n");
  // A run that writes most of the guide takes up to eight, two cores left for the run's thread
  // and the writer.
  const int writes = std::clamp(std::min(8, UsableProcessors() - 2), 2, 8);
  struct Case {
    std::vector<std::string> args;
    int pass_workers;
    bool stages;
    int codec_workers = 8;
  } cases[] = {
      {{guide, "--map", map, "--threads", "8", "--output", "o.xml"}, writes, true},
      {{guide, "--map", map, "--only-mapped", "--threads", "8", "--output", "o.xml"}, 6, true},
      {{guide, "--map", map, "--only-mapped", "--threads", "4", "--output", "o.xml"}, 2, true, 4},
      {{guide, "--map", map, "--only-mapped", "--drop", "desc", "--threads", "8", "--output",
        "o.xml"},
       writes,
       true},
      {{guide, "--playlist", list, "--threads", "8", "--output", "o.xml"}, 6, true},
      {{guide, "--list", "--threads", "8"}, 6, true},
      {{"-", "--map", map, "--threads", "8", "--output", "o.xml"}, 0, true},
      {{guide, "--map", map, "--threads", "1", "--output", "o.xml"}, 0, false, 1},
      // A merge's guides share the workers through one budget (work/work_budget.hpp).
      {{guide, "--merge", other, "--threads", "8", "--output", "o.xml"}, writes, true},
      {{guide, "--merge", other, "--merge", other, "--merge", other, "--threads", "8", "--output",
        "o.xml"},
       writes,
       true},
      {{"-", "--merge", other, "--threads", "8", "--output", "o.xml"}, 0, true},
      // A compressed output takes what a pass in pieces leaves of the workers.
      {{guide, "--map", map, "--threads", "8", "--output", "o.xml.gz"}, 2, true, 6},
      {{guide, "--map", map, "--threads", "12", "--output", "o.xml.xz"}, 3, true, 9},
      {{guide, "--from", "a", "--to", "b", "--threads", "8", "--output", "o.xml.gz"}, 0, true, 8},
      {{guide, "--merge", other, "--map", map, "--threads", "8", "--output", "o.xml"}, 0, true},
      {{guide, "--map", map, "--threads", "1", "--output", "o.xml.gz"}, 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2] + " … " + c.args[c.args.size() - 3]);
    Plan plan;
    FileSystem files;
    ASSERT_FALSE(MakePlan(Settings(c.args), files, plan));
    EXPECT_EQ(plan.pass_workers, c.pass_workers);
    EXPECT_EQ(plan.stages, c.stages);
    EXPECT_EQ(plan.codec_workers, c.codec_workers);
  }
}
