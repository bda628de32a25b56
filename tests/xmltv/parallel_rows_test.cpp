// The listing's scan on workers against one scan over the whole text: the same rows wherever
// the text is cut into pieces, whatever runs across the cuts; a clean guide read once.
#include "xmltv/parallel_rows.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "support/memory_stream.hpp"
#include "support/rows_text.hpp"

namespace {

// The reference the scans in pieces are held to. A scan that is not ok fails the test but still
// gives its rows, so the comparison after it also shows.
std::string OneScan(const std::string& guide) {
  bool ok = false;
  const ChannelRows rows = RowsOfOneScan(guide, ok);
  EXPECT_TRUE(ok);
  return RowsText(rows);
}

// Counts the bytes read at offsets.
class CountingSource : public StringSource {
 public:
  // ReadAtToo comes before any read here, so a caller can pass the source straight to the scan on
  // workers.
  explicit CountingSource(std::string bytes) : StringSource(std::move(bytes)) { ReadAtToo(); }
  Status ReadAt(uint64_t offset, char* buffer, size_t capacity, size_t& got) override {
    const Status s = StringSource::ReadAt(offset, buffer, capacity, got);
    // Adds what was delivered, not the capacity asked for, so a short read at the end counts its
    // real bytes. A stretch read twice counts twice, which is what the test of a clean guide
    // relies on.
    read_ += got;  // from several threads
    return s;
  }
  size_t read() const { return read_; }

 private:
  std::atomic<size_t> read_{0};
};

// Takes a new source and new rows for each run, so nothing carries over between block sizes. The
// ASSERT leaves only this helper: after a failed scan the caller goes on with its next
// combination.
void ExpectAsOneScan(const std::string& guide, size_t block, int workers) {
  SCOPED_TRACE("blocks of " + std::to_string(block) + ", " + std::to_string(workers) + " workers");
  CountingSource text(guide);
  ChannelRows rows;
  ASSERT_TRUE(TallyRowsInPieces(text, workers, block, rows).ok());
  EXPECT_EQ(RowsText(rows), OneScan(guide));
}

// Start minutes run from 10 to 59 and then wrap, and each third stop is empty: i = 0 gives start
// 202601011010 with no stop, i = 1 gives 202601011011 with stop 2026010123. The empty stops make
// the last stop depend on more than the last programme.
std::string Programmes(const std::string& channel, int count, const std::string& end = "\n") {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "  <programme start=\"2026010110" + std::to_string(10 + i % 50) + "\" stop=\"" +
            (i % 3 ? "2026010123" : "") + "\" channel=\"" + channel + "\">" + end + "    <title>T" +
            std::to_string(i) + "</title>" + end + "  </programme>" + end;
  }
  return text;
}

// Opens the root element and leaves it open: the caller adds the end tag, or leaves it out for a
// guide that is cut short.
std::string Channels(int count) {
  std::string text = "<?xml version=\"1.0\"?>\n<tv>\n";
  for (int c = 0; c < count; ++c) {
    text += "  <channel id=\"c" + std::to_string(c) + "\">\n    <display-name>N" +
            std::to_string(c) + "</display-name>\n  </channel>\n";
  }
  return text;
}

TEST(TallyRowsInPieces, GivesWhatOneScanGivesWhereverThePiecesEnd) {
  const std::string channels = Channels(40);
  // The id "late" is not among c0 to c39, so in most guides its programmes have no channel element
  // at all. In the second case that element comes after other programmes.
  const std::string mixed =
      Programmes("c1", 20) + Programmes("c2", 20) + Programmes("late", 20) + "</tv>\n";
  // Many of these guides hold lines that look like a new programme or channel but lie inside a
  // comment, a CDATA section, a value or another element. A piece that begins on such a line
  // cannot tell by itself, so its tally has to be corrected by what came before.
  const struct {
    const char* name;
    std::string guide;
  } cases[] = {
      {"one element a line", channels + mixed},
      {"a channel after the programmes", channels + Programmes("c3", 30) +
                                             "  <channel id=\"late\"><display-name>L"
                                             "</display-name></channel>\n" +
                                             mixed},
      {"a comment across lines that look like programmes",
       channels + Programmes("c1", 10) + "  <!-- old:\n" + Programmes("c2", 30) + "  -->\n" +
           Programmes("c3", 10) + "</tv>\n"},
      {"a CDATA section across lines that look like channels",
       channels + "  <channel id=\"x\"><display-name><![CDATA[X\n" + Channels(20) +
           "]]></display-name></channel>\n" + mixed},
      {"a programme across many lines", channels + "  <programme channel=\"c1\" start=\"1\">\n" +
                                            std::string(3000, 'x') + "\n" + Programmes("c2", 5) +
                                            "  </programme>\n" + mixed},
      {"a programme with no end tag",
       channels + "  <programme channel=\"c1\">\n" + Programmes("c2", 30) + "</tv>\n"},
      {"a tag across lines", channels + Programmes("c1", 10) +
                                 "  <programme\n channel=\"c2\"\n>\n" + Programmes("c3", 10) +
                                 "  </programme>\n</tv>\n"},
      {"a value holding a line end and a programme",
       channels + "  <programme channel=\"c1\" title=\"a\n<programme channel='no'>\">" +
           "</programme>\n" + mixed},
      {"the whole guide on one line",
       [&] {
         // With the line ends gone, the guide is one line of several thousand bytes, so the blocks
         // of up to 1024 bytes all end inside it.
         std::string g = channels + mixed;
         std::erase(g, '\n');
         return g;
       }()},
      {"a guide cut short inside an element", channels + Programmes("c1", 30) + "  <channel"},
      {"nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A block of 16 bytes is shorter than a single programme tag, so one tag spans several blocks.
    // One of 64 KiB is larger than any of these guides.
    for (const size_t block : {16, 100, 333, 1024, 64 * 1024}) {
      for (const int workers : {2, 3, 8}) ExpectAsOneScan(c.guide, block, workers);
    }
  }
}

TEST(TallyRowsInPieces, GivesWhatOneScanGivesOnRandomGuides) {
  // The seed differs from run to run. A failure prints it with the number of the guide, and
  // putting it in here makes the same build produce the same guides again.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::vector<std::string> ids = {"a", "b", "c&amp;d", "e"};
  // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap around for 0.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (int i = 0; i < 40; ++i) {
    std::string guide = "<tv>\n";
    for (int e = 0, count = 50 + static_cast<int>(pick(300)); e < count; ++e) {
      const std::string& id = ids[pick(ids.size())];
      const std::string end = pick(3) ? "\n" : "";
      // Of eight equal chances, one is a comment around a programme tag, one a channel, one a
      // programme left open, and the other five a complete programme.
      switch (pick(8)) {
        case 0:
          guide += "<!-- " + end + "<programme channel=\"" + id + "\">" + end + " -->";
          break;
        case 1:
          guide += "  <channel id=\"" + id + "\">" + end + "<display-name>N" + std::to_string(e) +
                   "</display-name>" + end + "</channel>";
          break;
        case 2:
          guide += "  <programme channel=\"" + id + "\" start=\"" + std::to_string(e) + "\">";
          break;  // no end tag, or a later one's
        default:
          guide += "  <programme start=\"" + std::to_string(e) + "\" stop=\"" +
                   std::to_string(e + 1) + "\" channel=\"" + id + "\">" + end + "<title>T" +
                   "</title>" + end + "</programme>";
      }
      // One time in four the next element follows on the same line.
      guide += pick(4) == 0 ? " " : "\n";
    }
    guide += "</tv>\n";
    SCOPED_TRACE("guide " + std::to_string(i));
    // Blocks of 16 to 2015 bytes, and two to five workers.
    ExpectAsOneScan(guide, 16 + pick(2000), 2 + static_cast<int>(pick(4)));
  }
}

// Where nothing runs across a cut, each piece is read once, with the few bytes after it where
// its end is looked for; the text is not scanned again.
TEST(TallyRowsInPieces, ReadsACleanGuideOnce) {
  const std::string guide =
      Channels(2000) + Programmes("c1", 3000) + Programmes("c2", 3000) + "</tv>\n";
  CountingSource text(guide);
  ChannelRows rows;
  ASSERT_TRUE(TallyRowsInPieces(text, 4, 64 * 1024, rows).ok());
  EXPECT_EQ(RowsText(rows), OneScan(guide));
  // The extra quarter leaves room for the bytes read past each piece. For 1000 bytes of guide
  // fewer than 1250 may be read, while a second scan of the whole text would bring it to 2000.
  EXPECT_LT(text.read(), guide.size() * 5 / 4);
}

TEST(TallyRowsInPieces, AFailedReadIsReported) {
  const std::string guide = Channels(10) + Programmes("c1", 2000) + "</tv>\n";
  // The start, the middle and the last byte: a failure that only the final read can meet must not
  // pass for the end of the text.
  for (const size_t at : {size_t{0}, guide.size() / 2, guide.size() - 1}) {
    SCOPED_TRACE("failing from " + std::to_string(at));
    StringSource text(guide);
    text.ReadAtToo();
    text.FailFrom(at);
    ChannelRows rows;
    const Status s = TallyRowsInPieces(text, 3, 4096, rows);
    EXPECT_FALSE(s.ok());
    // The step shows that the read's own failure comes back through the workers.
    EXPECT_EQ(s.step, Step::ReadInput);
  }
}

}  // namespace
