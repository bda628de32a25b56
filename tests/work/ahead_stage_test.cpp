// The stage that makes items ahead: order, and the answer after the last.

#include "work/ahead_stage.hpp"

#include <gtest/gtest.h>

namespace {

struct Job {
  uint64_t value = 0;
};

TEST(AheadStage, HandsItemsOutInOrderAndAnswersAtOnceAfterTheLast) {
  int next = 0;  // the stage's thread alone
  AheadStage<Job> stage(3, [&](Job& job) {
    job.value = static_cast<uint64_t>(next++);
    return next < 50;
  });
  std::unique_ptr<Job> job;
  for (uint64_t i = 0; i < 50; ++i) {
    ASSERT_TRUE(stage.Take(job).ok());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->value, i);
  }
  for (int again = 0; again < 3; ++again) {
    ASSERT_TRUE(stage.Take(job).ok());
    EXPECT_EQ(job, nullptr);
  }
}

}  // namespace
