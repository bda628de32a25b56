// The engine's pool on its own: order, bounds, the end, reading in turn, stopping. (A thread
// that cannot start: start_failure_test.cpp, and on the tool, app/failure_test.cpp.)

#include "work/ordered_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "work/work_budget.hpp"

namespace {

// In most tests the worker fills in the index; in the submitted feed the caller sets it before
// Submit.
struct Job {
  uint64_t index = 0;
  uint64_t value = 0;
};

// A few microseconds of work, different for each job, so that jobs end out of their order.
void Jitter(uint64_t index) {
  // Each thread has its own generator, seeded by the first index it meets, so no lock is needed.
  // Pauses run from 0 to 49 microseconds.
  thread_local std::minstd_rand random(static_cast<unsigned>(index));
  std::this_thread::sleep_for(std::chrono::microseconds(random() % 50));
}

TEST(OrderedPool, NumberedJobsAreTakenInOrderWithinTheirBoundUntilTheLast) {
  struct Case {
    int workers;
    size_t most_ahead, wake_batch;
    uint64_t last;
  } cases[] = {
      {0, 1, 1, 40}, {1, 1, 1, 40}, {1, 4, 1, 200}, {3, 5, 1, 300}, {8, 10, 4, 500}, {8, 10, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("workers " + std::to_string(c.workers) + ", ahead " +
                 std::to_string(c.most_ahead) + ", last " + std::to_string(c.last));
    std::atomic<uint64_t> takes{0};  // Take calls begun
    std::atomic<bool> beyond_bound{false};
    OrderedPool<Job> pool(OrderedPool<Job>::Feed::Numbered, {c.workers, c.most_ahead, c.wake_batch},
                          [&](uint64_t index, Job& job) {
                            // takes is raised before each Take, so with most_ahead 4 the first
                            // Take allows jobs 0 to 4 and flags job 5. It only grows, so reading
                            // it late cannot flag a job that was begun in time.
                            if (index >= takes.load() + c.most_ahead) beyond_bound = true;
                            Jitter(index);
                            job.index = index;
                            job.value = index * 7;
                            // False marks the last job, which is still handed out: last 40 gives
                            // 41 jobs, 0 to 40, and last 0 gives just one.
                            return index < c.last;
                          });
    std::unique_ptr<Job> job;
    for (uint64_t i = 0; i <= c.last; ++i) {
      ++takes;
      ASSERT_TRUE(pool.Take(job).ok());
      ASSERT_NE(job, nullptr);
      EXPECT_EQ(job->index, i);
      EXPECT_EQ(job->value, i * 7);
    }
    for (int again = 0; again < 2; ++again) {  // after the last: no more, at once
      ASSERT_TRUE(pool.Take(job).ok());
      EXPECT_EQ(job, nullptr);
    }
    EXPECT_TRUE(pool.Stop().ok());
    EXPECT_FALSE(beyond_bound) << "a job was begun more than most_ahead past the one taken";
  }
}

TEST(OrderedPool, StopsWithJobsBeingMadeAndAnswersNoMoreAfter) {
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    std::atomic<int> made{0};
    OrderedPool<Job> pool(OrderedPool<Job>::Feed::Numbered, {workers, 6, 1},
                          [&](uint64_t index, Job& job) {
                            Jitter(index);
                            job.index = index;
                            // Counted at the end of the job, so a job still running when Stop
                            // returned would raise the count during the wait below as well.
                            ++made;
                            return true;  // jobs without end
                          });
    std::unique_ptr<Job> job;
    for (uint64_t i = 0; i < 3; ++i) ASSERT_TRUE(pool.Take(job).ok());
    EXPECT_TRUE(pool.Stop().ok());
    const int after_stop = made.load();
    ASSERT_TRUE(pool.Take(job).ok());
    EXPECT_EQ(job, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(made.load(), after_stop) << "no job is begun after Stop";
  }
}

TEST(OrderedPool, ReadsInTurnOneJobAtATimeInTheirOrder) {
  std::atomic<bool> inside{false}, overlapped{false};
  std::vector<uint64_t> turns;  // written under the turn alone
  OrderedPool<Job> pool(
      OrderedPool<Job>::Feed::Numbered, {6, 8, 1},
      [&](uint64_t index, Job& job) {
        Jitter(index);
        // Uses the index that the reading function below stores, so value i * 3 comes out only if
        // a job's turn is over before this runs.
        job.value = job.index * 3;
        return index < 299;
      },
      [&](uint64_t index, Job& job) {
        // exchange returns the former value, so true means another job was still inside its turn.
        // The pause before the flag is cleared gives an overlap time to show.
        if (inside.exchange(true)) overlapped = true;
        turns.push_back(index);
        job.index = index;
        Jitter(index);
        inside = false;
        return true;
      });
  std::unique_ptr<Job> job;
  for (uint64_t i = 0; i < 300; ++i) {
    ASSERT_TRUE(pool.Take(job).ok());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->value, i * 3);
  }
  ASSERT_TRUE(pool.Stop().ok());
  EXPECT_FALSE(overlapped);
  for (size_t i = 0; i < turns.size(); ++i) ASSERT_EQ(turns[i], i);
  // Not exactly 300: other workers may have read jobs past 299 before that job's false ended the
  // feed.
  EXPECT_GE(turns.size(), 300u);
}

TEST(OrderedPool, SubmittedJobsComeBackInTheOrderTheyWentIn) {
  for (const int workers : {0, 1, 4}) {
    SCOPED_TRACE(workers);
    OrderedPool<Job> pool(OrderedPool<Job>::Feed::Submitted, {workers, 0, 1},
                          [](uint64_t index, Job& job) {
                            Jitter(index);
                            job.value = job.index * job.index;
                            return true;
                          });
    const size_t bound = 8;
    std::vector<uint64_t> values;
    std::unique_ptr<Job> job;
    for (uint64_t i = 0; i < 200; ++i) {
      std::unique_ptr<Job> blank = pool.Blank();
      blank->index = i;
      ASSERT_TRUE(pool.Submit(std::move(blank)).ok());
      // The test bounds the jobs in flight itself. At 8 it takes the oldest even if that is not
      // done; below 8 it takes only while the next in order is done. So at most 7 are left for the
      // loop after this one.
      while (pool.InFlight() >= bound || pool.NextDone()) {
        ASSERT_TRUE(pool.Take(job).ok());
        values.push_back(job->value);
      }
    }
    while (pool.InFlight() > 0) {
      ASSERT_TRUE(pool.Take(job).ok());
      values.push_back(job->value);
    }
    EXPECT_TRUE(pool.Stop().ok());
    ASSERT_EQ(values.size(), 200u);
    // Job i must give i * i at place i, so a job lost, repeated or out of order shows.
    for (uint64_t i = 0; i < 200; ++i) EXPECT_EQ(values[i], i * i);
  }
}

// Pools that share a budget make no more jobs at once, all together, than it has places, and
// each still gives every one of its jobs in order.
TEST(OrderedPool, PoolsSharingABudgetMakeNoMoreJobsAtOnceThanItsPlaces) {
  // Declared before the pools, so it is destroyed after them and their pointers to it stay valid.
  WorkBudget budget(3);
  std::atomic<int> making{0}, most{0};
  // Both pools run this same function, so making and most count the jobs of the two together.
  const auto make = [&](uint64_t index, Job& job) {
    const int now = ++making;
    // Raises most to now unless it is already as high. A failed exchange loads the current value
    // into seen, and the loop then compares again.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // The first jobs wait a while for the others to come, so that every place is taken once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Without this wait the short jobs might never overlap three at a time, and the check for
    // exactly 3 could fail by chance. The two seconds keep the test from hanging if three never
    // meet.
    while (index < 4 && most.load() < 3 && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    Jitter(index);
    job.value = index;
    // Lowered before the function returns, so a job that has left its place is no longer counted
    // when the next one enters.
    --making;
    return index < 199;
  };
  OrderedPool<Job> a(OrderedPool<Job>::Feed::Numbered, {4, 6, 1, &budget}, make);
  OrderedPool<Job> b(OrderedPool<Job>::Feed::Numbered, {4, 6, 1, &budget}, make);
  std::unique_ptr<Job> from_a, from_b;
  // Both pools are taken from in step, so each must keep making jobs while the other competes for
  // the same places.
  for (uint64_t i = 0; i < 200; ++i) {
    ASSERT_TRUE(a.Take(from_a).ok());
    ASSERT_TRUE(b.Take(from_b).ok());
    ASSERT_TRUE(from_a && from_b);
    EXPECT_EQ(from_a->value, i);
    EXPECT_EQ(from_b->value, i);
  }
  EXPECT_EQ(most.load(), 3) << "every place is used, and no more";
}

}  // namespace
