// Objects kept for use again, shared by threads: a worker takes one (or makes one when none is
// kept) and puts it back when done, so that there are never more than the threads that hold
// them at once.
#pragma once

#include <memory>
#include <vector>

#include "work/mutex.hpp"

template <typename T>
class SpareList {
 public:
  // One kept, or null.
  std::unique_ptr<T> Take() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (kept_.empty()) return nullptr;
    std::unique_ptr<T> spare = std::move(kept_.back());
    kept_.pop_back();
    return spare;
  }
  // One kept, or a new one from `make`.
  template <typename Make>
  std::unique_ptr<T> TakeOr(const Make& make) EXCLUDES(mutex_) {
    std::unique_ptr<T> spare = Take();
    return spare ? std::move(spare) : make();
  }
  void Put(std::unique_ptr<T> spare) EXCLUDES(mutex_) {
    if (!spare) return;
    MutexLock lock(mutex_);
    kept_.push_back(std::move(spare));
  }

 private:
  Mutex mutex_;
  std::vector<std::unique_ptr<T>> kept_ GUARDED_BY(mutex_);
};
