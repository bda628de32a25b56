// Writes in whole units: every write but the last ends on a unit's bound, the bytes come out as
// they went in, whatever the lengths handed, and a failure to write is the caller's at once.
#include "streams/aligned_sink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_stream.hpp"

namespace {

constexpr size_t kUnit = AlignedSink::kUnit;

// Records the length of each write.
class LengthsSink : public StringSink {
 public:
  Status Write(std::string_view bytes) override {
    lengths.push_back(bytes.size());
    return StringSink::Write(bytes);
  }
  // One gathered write is one length: the parts' total.
  Status WriteGathered(std::span<const std::string_view> parts) override {
    size_t total = 0;
    for (const std::string_view part : parts) {
      total += part.size();
      if (Status s = StringSink::Write(part); !s.ok()) return s;
    }
    lengths.push_back(total);
    return Status::Ok();
  }
  std::vector<size_t> lengths;
};

std::string Bytes(size_t count, size_t from) {
  std::string text(count, '\0');
  for (size_t i = 0; i < count; ++i) text[i] = static_cast<char>('a' + (from + i) % 26);
  return text;
}

TEST(AlignedSink, WritesWholeUnitsAndTheRestAtTheEnd) {
  const struct {
    const char* name;
    std::vector<size_t> writes;
    std::vector<size_t> lengths;  // as the file is written
  } cases[] = {
      {"less than a unit", {10, 20}, {30}},
      {"a unit exactly", {kUnit}, {kUnit}},
      {"units and a rest", {3 * kUnit + 5}, {3 * kUnit, 5}},
      {"a rest filled by the next write", {kUnit - 1, 1, 7}, {kUnit, 7}},
      {"writes across bounds",
       {kUnit + 100, 2 * kUnit, kUnit - 100, 50},
       {kUnit, kUnit, kUnit, kUnit, 50}},
      {"empty writes", {0, 5, 0}, {5}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LengthsSink file;
    AlignedSink sink(file);
    std::string all;
    for (const size_t n : c.writes) {
      const std::string bytes = Bytes(n, all.size());
      ASSERT_TRUE(sink.Write(bytes).ok());
      all += bytes;
    }
    ASSERT_TRUE(sink.End().ok());
    EXPECT_EQ(file.bytes(), all);
    EXPECT_EQ(file.lengths, c.lengths);
    EXPECT_EQ(file.ends(), 1);
  }
}

// Parts handed together go out in one write of whole units, what was held before them first.
TEST(AlignedSink, WritesGatheredPartsAsOneWriteOfWholeUnits) {
  const struct {
    const char* name;
    std::vector<std::vector<size_t>> calls;  // the parts of each gathered call
    std::vector<size_t> lengths;             // as the file is written
  } cases[] = {
      {"parts less than a unit are held", {{10, 20}, {5}}, {35}},
      {"parts across bounds", {{kUnit - 10, 30, kUnit}}, {2 * kUnit, 20}},
      {"what was held goes first", {{100}, {kUnit - 100, 7}}, {kUnit, 7}},
      {"the rest spans parts", {{kUnit + 5, 3, 4}, {kUnit}}, {kUnit, kUnit, 12}},
      {"a part ends on the bound", {{kUnit / 2, kUnit / 2}, {1}}, {kUnit, 1}},
      {"empty parts", {{0, kUnit, 0}, {}}, {kUnit}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LengthsSink file;
    AlignedSink sink(file);
    std::string all;
    for (const std::vector<size_t>& call : c.calls) {
      std::vector<std::string> texts;
      for (const size_t n : call) {
        texts.push_back(Bytes(n, all.size()));
        all += texts.back();
      }
      const std::vector<std::string_view> parts(texts.begin(), texts.end());
      ASSERT_TRUE(sink.WriteGathered(parts).ok());
    }
    ASSERT_TRUE(sink.End().ok());
    EXPECT_EQ(file.bytes(), all);
    EXPECT_EQ(file.lengths, c.lengths);
  }
}

TEST(AlignedSink, AFailedWriteIsReportedByTheCallThatMadeIt) {
  StringSink first;
  first.FailFromWrite(1);
  AlignedSink held(first);
  EXPECT_TRUE(held.Write(Bytes(100, 0)).ok());  // held: nothing written yet
  EXPECT_EQ(held.End().step, Step::WriteOutput);
  StringSink second;
  second.FailFromWrite(2);
  AlignedSink sink(second);
  EXPECT_TRUE(sink.Write(Bytes(kUnit + 1, 0)).ok());
  EXPECT_EQ(sink.Write(Bytes(kUnit, 0)).step, Step::WriteOutput);
  EXPECT_EQ(second.bytes().size(), kUnit);
}

}  // namespace
