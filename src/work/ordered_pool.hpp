// The engine's pool: numbered jobs made on workers side by side, and taken on the run's thread
// in their order. Jobs come one of two ways:
// - numbered by the pool (Feed::Numbered): jobs 0, 1, 2 … each made by `make` on a job object
//   of the pool's (one given back, or a new one), as long as fewer than `most_ahead` are begun
//   and not taken, until a `make` says no job after its own is wanted (the text ended or failed
//   there). `in_turn`, when given, runs before `make`, for one job at a time in their order: the
//   read of a source that can only be read in turn.
// - submitted by the caller (Feed::Submitted): each job filled and handed in, numbered in the
//   order it came; the caller keeps the count in flight to its bound, taking jobs as they are
//   done.
// One way to stop: Stop (or the destructor) begins no job more, waits for those being made and
// drops the rest. One way to fail: a job carries its own failure, and its `make` ends the jobs
// there; the pool itself fails only when a worker's thread cannot be started, which Take and
// Stop return. Threads start at the first Take or Submit, never in a constructor. With no
// worker, a job is made on the caller's thread when it is taken (or submitted).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/status.hpp"
#include "work/mutex.hpp"
#include "work/threads.hpp"
#include "work/work_budget.hpp"

template <typename Job>
class OrderedPool {
 public:
  // Makes job `index` in `job`, which may hold an earlier job's values (its buffers, to use
  // again); false when no job after this one is wanted.
  using Make = std::function<bool(uint64_t index, Job& job)>;
  enum class Feed { Numbered, Submitted };
  struct Shape {
    int workers = 1;        // threads; 0: each job is made on the caller's thread
    size_t most_ahead = 2;  // numbered: jobs begun and not yet taken
    // Numbered: the room that wakes the workers waiting for it. A wake costs the taking thread a
    // system call; workers far ahead of it are better woken for a few jobs at once.
    size_t wake_batch = 1;
    // The places shared with other pools, one taken while a job is made; null: none.
    WorkBudget* budget = nullptr;
  };

  OrderedPool(Feed feed, Shape shape, Make make, Make in_turn = nullptr)
      : feed_(feed), shape_(shape), make_(std::move(make)), in_turn_(std::move(in_turn)) {}
  ~OrderedPool() { (void)Stop(); }
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  // The next job in order, into `job`, once it is made; the job `job` held goes back to the
  // pool first. Null after the last job, or once stopped. A failure when a worker could not
  // start.
  Status Take(std::unique_ptr<Job>& job) EXCLUDES(mutex_) {
    if (shape_.workers == 0 && feed_ == Feed::Numbered) {
      if (job) GiveBack(std::move(job));
      return MakeHere(job);
    }
    if (Status s = StartOnce(); !s.ok()) {
      job.reset();
      return s;
    }
    MutexLock lock(mutex_);
    if (job) spare_.push_back(std::move(job));  // in the same lock as the take
    for (;;) {
      if (!failed_.ok()) return failed_;
      if (stopping_ || taken_ > last_) return Status::Ok();
      if (!window_.empty() && window_.front().done) break;
      done_.Wait(mutex_);
    }
    job = std::move(window_.front().job);
    window_.pop_front();
    ++taken_;
    if (feed_ == Feed::Numbered) WakeForRoom();
    return Status::Ok();
  }

  // A job to fill and submit: one given back, or a new one.
  std::unique_ptr<Job> Blank() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return SpareOrNew();
  }

  // Hands `job` in as the next job (Feed::Submitted).
  Status Submit(std::unique_ptr<Job> job) EXCLUDES(mutex_) {
    if (shape_.workers == 0) {
      uint64_t index = 0;
      {
        MutexLock lock(mutex_);
        index = taken_ + window_.size();
      }
      (void)make_(index, *job);
      MutexLock lock(mutex_);
      window_.push_back({std::move(job), true});
      return Status::Ok();
    }
    if (Status s = StartOnce(); !s.ok()) return s;
    {
      MutexLock lock(mutex_);
      window_.push_back({std::move(job), false});
    }
    room_.WakeOne();
    return Status::Ok();
  }

  // Jobs submitted and not taken; whether the next one in order is made (Take would not wait).
  size_t InFlight() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return window_.size();
  }
  bool NextDone() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return !window_.empty() && window_.front().done;
  }

  void GiveBack(std::unique_ptr<Job> job) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    spare_.push_back(std::move(job));
  }

  // Begins no job more; returns once the jobs being made are made. What a worker could not
  // start, if one could not.
  Status Stop() EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      stopping_ = true;
    }
    room_.WakeAll();
    threads_.Join();
    MutexLock lock(mutex_);
    window_.clear();
    return failed_;
  }

 private:
  struct Slot {
    std::unique_ptr<Job> job;
    bool done = false;
  };

  std::unique_ptr<Job> SpareOrNew() REQUIRES(mutex_) {
    if (spare_.empty()) return std::make_unique<Job>();
    std::unique_ptr<Job> job = std::move(spare_.back());
    spare_.pop_back();
    return job;
  }

  // No worker: the next numbered job, made here.
  Status MakeHere(std::unique_ptr<Job>& job) EXCLUDES(mutex_) {
    uint64_t index = 0;
    {
      MutexLock lock(mutex_);
      if (stopping_ || taken_ > last_) return Status::Ok();
      index = taken_++;
      job = SpareOrNew();
    }
    const bool more = (!in_turn_ || in_turn_(index, *job)) && make_(index, *job);
    MutexLock lock(mutex_);
    if (!more) last_ = std::min(last_, index);
    return Status::Ok();
  }

  Status StartOnce() EXCLUDES(mutex_) {
    if (started_ || shape_.workers == 0) return Status::Ok();
    started_ = true;
    const Status s = threads_.Start(
        shape_.workers, [this] { Work(); },
        [this](Status failure) {
          {
            MutexLock lock(mutex_);
            if (failed_.ok()) failed_ = failure;
          }
          done_.WakeAll();
        });
    if (!s.ok()) {
      MutexLock lock(mutex_);
      failed_ = s;
    }
    return s;
  }

  void WakeForRoom() REQUIRES(mutex_) {
    if (shape_.wake_batch <= 1) {
      room_.WakeOne();
    } else if (window_.size() + shape_.wake_batch <= shape_.most_ahead) {
      room_.WakeAll();
    }
  }

  // The next job a worker may begin, with the lock held; false to end the worker.
  bool Begin(uint64_t& index, Job*& job) REQUIRES(mutex_) {
    for (;;) {
      if (stopping_) return false;
      if (feed_ == Feed::Submitted) {
        if (begun_ < taken_ + window_.size()) break;
      } else {
        if (taken_ + window_.size() > last_) return false;
        if (window_.size() < shape_.most_ahead) {
          window_.push_back({SpareOrNew(), false});
          begun_ = taken_ + window_.size() - 1;
          break;
        }
      }
      room_.Wait(mutex_);
    }
    index = begun_++;
    job = window_[index - taken_].job.get();
    return true;
  }

  void Work() EXCLUDES(mutex_) {
    for (;;) {
      uint64_t index = 0;
      Job* job = nullptr;
      bool more = true;
      if (in_turn_) {
        // Begun and read in their order, one at a time.
        MutexLock turn(turn_);
        {
          MutexLock lock(mutex_);
          if (!Begin(index, job)) return;
        }
        more = in_turn_(index, *job);
        if (!more) {
          MutexLock lock(mutex_);
          last_ = std::min(last_, index);
        }
      } else {
        MutexLock lock(mutex_);
        if (!Begin(index, job)) return;
      }
      if (shape_.budget != nullptr) shape_.budget->Take();
      more = make_(index, *job) && more;
      if (shape_.budget != nullptr) shape_.budget->GiveBack();
      bool awaited = false;  // the taking thread waits for this job, not for one before it
      {
        MutexLock lock(mutex_);
        if (!more) last_ = std::min(last_, index);
        window_[index - taken_].done = true;
        awaited = index == taken_;
      }
      // Waking it for a job it does not wait for would cost it a switch for nothing.
      if (awaited) done_.WakeOne();
    }
  }

  const Feed feed_;
  const Shape shape_;
  const Make make_;
  const Make in_turn_;
  bool started_ = false;  // the taking thread's alone
  Threads threads_;

  Mutex turn_;  // held by the worker whose job runs `in_turn`
  Mutex mutex_;
  Signal room_;  // for workers: a job may be begun, or the pool stops
  Signal done_;  // for the taking thread: the job it waits for is made, or a worker failed
  // The jobs from `taken_` on, begun or submitted, in order.
  std::deque<Slot> window_ GUARDED_BY(mutex_);
  uint64_t taken_ GUARDED_BY(mutex_) = 0;
  uint64_t begun_ GUARDED_BY(mutex_) = 0;          // jobs before this have been begun
  uint64_t last_ GUARDED_BY(mutex_) = UINT64_MAX;  // no job after this one is wanted
  std::vector<std::unique_ptr<Job>> spare_ GUARDED_BY(mutex_);
  bool stopping_ GUARDED_BY(mutex_) = false;
  Status failed_ GUARDED_BY(mutex_);  // a worker that could not start
};
