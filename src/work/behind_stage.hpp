// A stage that takes items behind the run's thread: the items put to it are handed, in order,
// to `consume` on a thread of its own, all those waiting at once. A failure of `consume` ends
// the stage: nothing more is consumed, and the next Put, and every call after, returns it.
// Finish waits until every item is consumed. Destroyed early (a run that failed elsewhere), it
// stops without consuming the items still waiting. The thread starts at the first Put.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/status.hpp"
#include "work/mutex.hpp"
#include "work/threads.hpp"

template <typename Item>
class BehindStage {
 public:
  struct Shape {
    size_t most_waiting;  // the weight waiting beside what is being consumed
    size_t wake_at;       // a sleeping stage is woken once this much waits
    // How long the run's thread looks for room before it sleeps. The stage sets the pace of a
    // run that puts more than it makes; it is spared the wake of that thread (a system call of
    // 20-40 us here, at every batch), which looks again for a while, giving way to any other
    // thread, before it sleeps.
    std::chrono::microseconds look_for_room;
    size_t most_spare;  // items kept once consumed, for TakeSpare
  };
  using Consume = std::function<Status(const std::vector<Item>& batch)>;
  using Weight = std::function<size_t(const Item&)>;

  BehindStage(Shape shape, Consume consume, Weight weight)
      : shape_(shape), consume_(std::move(consume)), weight_(std::move(weight)) {}
  ~BehindStage() {
    {
      MutexLock lock(mutex_);
      stopping_ = true;
      waiting_.clear();
    }
    wake_stage_.WakeOne();
    threads_.Join();
  }
  BehindStage(const BehindStage&) = delete;
  BehindStage& operator=(const BehindStage&) = delete;

  Status Put(Item item) EXCLUDES(mutex_) {
    if (!start_tried_) {
      start_tried_ = true;
      const Status s = threads_.Start(
          1, [this] { Work(); }, [](Status) {});
      if (!s.ok()) {
        MutexLock lock(mutex_);
        return status_ = s;
      }
    }
    const size_t weight = weight_(item);
    if (waiting_weight_.load(std::memory_order_relaxed) >= shape_.most_waiting) {
      const auto until = std::chrono::steady_clock::now() + shape_.look_for_room;
      while (waiting_weight_.load(std::memory_order_relaxed) >= shape_.most_waiting &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
    }
    bool wake = false;
    {
      MutexLock lock(mutex_);
      while (status_.ok() && waiting_weight_ >= shape_.most_waiting) consumed_.Wait(mutex_);
      if (!status_.ok()) return status_;
      waiting_.push_back(std::move(item));
      waiting_weight_ += weight;
      wake = waiting_weight_ >= shape_.wake_at;
    }
    if (wake) wake_stage_.WakeOne();
    return Status::Ok();
  }

  // Waits until every item put is consumed; the failure that ended the stage, if one did.
  Status Finish() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    ending_ = true;
    wake_stage_.WakeOne();  // for what waits below the wake's mark
    while (status_.ok() && (!waiting_.empty() || busy_)) consumed_.Wait(mutex_);
    return status_;
  }

  // The stage's failure so far.
  Status status() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return status_;
  }

  // An item consumed that `fits`, into `item`; false when none is kept.
  bool TakeSpare(const std::function<bool(const Item&)>& fits, Item& item) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
      if (fits(*it)) {
        item = std::move(*it);
        spare_.erase(it);
        return true;
      }
    }
    return false;
  }

 private:
  void Work() EXCLUDES(mutex_) {
    std::vector<Item> taken;
    for (;;) {
      {
        MutexLock lock(mutex_);
        while (!stopping_ && waiting_.empty()) wake_stage_.Wait(mutex_);
        if (stopping_) return;
        taken.swap(waiting_);
        waiting_weight_ = 0;
        busy_ = true;
      }
      consumed_.WakeAll();  // room for more while these are consumed
      const Status s = consume_(taken);
      bool wake = false;
      {
        MutexLock lock(mutex_);
        busy_ = false;
        if (!s.ok()) {
          status_ = s;
          waiting_.clear();
        }
        // Kept for the next items, a few at most.
        for (Item& item : taken) {
          if (spare_.size() < shape_.most_spare) spare_.push_back(std::move(item));
        }
        // The run's thread was woken for room when these were taken; now only an end or a
        // failure waits for this.
        wake = ending_ || !s.ok();
      }
      taken.clear();
      if (wake) consumed_.WakeAll();
    }
  }

  const Shape shape_;
  const Consume consume_;
  const Weight weight_;
  Threads threads_;  // the run's thread's alone, as is start_tried_
  bool start_tried_ = false;

  Mutex mutex_;
  Signal wake_stage_, consumed_;
  std::vector<Item> waiting_ GUARDED_BY(mutex_);
  // Changed under mutex_; looked at without it too, by a run's thread looking for room.
  std::atomic<size_t> waiting_weight_{0};
  std::vector<Item> spare_ GUARDED_BY(mutex_);
  bool busy_ GUARDED_BY(mutex_) = false;
  bool ending_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  Status status_ GUARDED_BY(mutex_);
};
