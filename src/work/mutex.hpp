// The engine's lock and its wake-up, marked for clang's check of the locks: a Mutex, a
// MutexLock that holds it for a scope, and a Signal that a thread holding the lock waits on.
// A wait is written as a loop over the condition, in the function that holds the lock, so that
// the check sees every guarded member read under it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "work/thread_annotations.hpp"

class CAPABILITY("mutex") Mutex {
 public:
  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class Signal;
  std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

class Signal {
 public:
  // Waits, with `mutex` held, until woken (or woken for nothing: callers loop on their
  // condition); `mutex` is held again on return.
  void Wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    signal_.wait(lock);
    lock.release();
  }
  void WakeOne() { signal_.notify_one(); }
  void WakeAll() { signal_.notify_all(); }

 private:
  std::condition_variable signal_;
};
