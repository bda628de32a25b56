// The threads of a pool or a stage: `count` threads running one function, started without
// holding up the thread that asks for them. The first starts at once; the others are started by
// a thread of their own, which then runs the function too. Starting a thread costs its starter
// 100-400 us here (the system maps the new stack while the threads already running fault in
// their memory): eight started in turn kept a map run's thread from its first piece for 3 ms.
// A thread that cannot be started is a failure, never an abort: the first's is returned by
// Start, a later one's is handed to `failed` on the starting thread, which then starts no more.
// Join waits for every thread started; the function must return by itself (its owner tells it
// to stop).
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "platform/status.hpp"

class Threads {
 public:
  Threads() = default;
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  ~Threads() { Join(); }

  Status Start(int count, const std::function<void()>& work,
               const std::function<void(Status)>& failed);
  bool started() const { return first_.joinable(); }
  void Join();

 private:
  std::thread first_, starter_;
  std::vector<std::thread> rest_;  // started by starter_, joined once it has ended
};
