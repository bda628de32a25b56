// The stage that consumes items behind: order, the wait at the end, failure, an early end.

#include "work/behind_stage.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Item {
  std::string bytes;
};

BehindStage<Item>::Shape SmallShape() {
  return {64, 16, std::chrono::microseconds(100), 2};
}

// The 500 items come to 1890 bytes, many times any number in SmallShape, and the consumer sleeps
// on each batch, so Put runs ahead of it. The commas keep the items apart in the text: "1,2,"
// differs from "12,".
TEST(BehindStage, ConsumesEveryItemInOrderAndFinishWaitsForThem) {
  std::string consumed;  // the stage's thread alone until Finish
  BehindStage<Item> stage(
      SmallShape(),
      [&](const std::vector<Item>& batch) {
        for (const Item& item : batch) consumed += item.bytes;
        std::this_thread::sleep_for(std::chrono::microseconds(30));
        return Status::Ok();
      },
      [](const Item& item) { return item.bytes.size(); });
  std::string expected;
  for (int i = 0; i < 500; ++i) {
    const std::string bytes = std::to_string(i) + ",";
    expected += bytes;
    ASSERT_TRUE(stage.Put({bytes}).ok());
  }
  ASSERT_TRUE(stage.Finish().ok());
  EXPECT_EQ(consumed, expected);
}

TEST(BehindStage, AFailureEndsTheStageAndEveryLaterCallReturnsIt) {
  std::atomic<int> batches{0};
  const Status failure = Status::Failed(Step::WriteOutput, 28);
  // Only the second batch fails. A third would return Ok, but it would also raise the count that
  // is compared at the end.
  BehindStage<Item> stage(
      SmallShape(),
      [&](const std::vector<Item>&) { return ++batches == 2 ? failure : Status::Ok(); },
      [](const Item& item) { return item.bytes.size(); });
  Status s;
  // The failure arises on the stage's thread, so it may show only some Puts later; the bound ends
  // the loop if it never does.
  for (int i = 0; i < 10000 && s.ok(); ++i) s = stage.Put({std::string(20, 'x')});
  EXPECT_EQ(s.step, Step::WriteOutput);
  EXPECT_EQ(s.error, 28);
  const int after = batches.load();
  EXPECT_EQ(stage.Put({"more"}).error, 28);
  EXPECT_EQ(stage.Finish().error, 28);
  EXPECT_EQ(batches.load(), after) << "nothing is consumed after the failure";
}

TEST(BehindStage, DestroyedEarlyItStopsWithoutConsumingWhatWaits) {
  // Declared outside the inner block, so it outlives the stage, whose destructor runs at the
  // block's end, before the count is read.
  std::atomic<int> consumed{0};
  {
    BehindStage<Item> stage(
        SmallShape(),
        [&](const std::vector<Item>& batch) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          consumed += static_cast<int>(batch.size());
          return Status::Ok();
        },
        [](const Item& item) { return item.bytes.size(); });
    // The first three wake the stage, which is still on them when the rest come.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(stage.Put({std::string(8, 'x')}).ok());
  }
  // At most the batch under way may be counted; none at all is accepted too.
  EXPECT_LE(consumed.load(), 3);
}

}  // namespace
