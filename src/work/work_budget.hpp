// How many jobs may be made at once across several pools: the workers of a run, shared by the
// pools of its guides. A worker takes a place before it makes a job and gives it back after; the
// pools keep their own threads, which wait while the places are taken.
#pragma once

#include "work/mutex.hpp"

class WorkBudget {
 public:
  explicit WorkBudget(int places) : free_(places) {}
  WorkBudget(const WorkBudget&) = delete;
  WorkBudget& operator=(const WorkBudget&) = delete;

  void Take() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    while (free_ == 0) freed_.Wait(mutex_);
    --free_;
  }
  void GiveBack() EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      ++free_;
    }
    freed_.WakeOne();
  }

 private:
  Mutex mutex_;
  Signal freed_;
  int free_ GUARDED_BY(mutex_);
};
