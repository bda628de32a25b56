// Threads that run one function, started without holding up the thread that asks for them: the
// first at once, the others from a thread of their own, which then runs the function too.
// Starting a thread costs its starter 100-400 us here (the system maps the new stack while the
// threads already running fault in their memory): eight started in turn kept a map run's
// thread from its first piece for 3 ms. Join waits for all of them; the function must return
// by itself (the caller tells it to stop).
#pragma once

#include <functional>
#include <thread>
#include <vector>

class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() { Join(); }

  // Starts `count` threads (one or more) running `work`.
  void Start(int count, const std::function<void()>& work) {
    first_ = std::thread(work);
    if (count < 2) return;
    starter_ = std::thread([this, count, work] {
      for (int i = 2; i < count; ++i) rest_.emplace_back(work);
      work();
    });
  }
  bool started() const { return first_.joinable(); }

  void Join() {
    if (first_.joinable()) first_.join();
    if (starter_.joinable()) starter_.join();  // rest_ is this thread's again
    for (std::thread& thread : rest_) thread.join();
    rest_.clear();
  }

 private:
  std::thread first_, starter_;
  std::vector<std::thread> rest_;  // started by starter_
};
