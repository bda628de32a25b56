#include "work/threads.hpp"

#include <system_error>

#include "platform/platform.hpp"

namespace {

// A thread running `work`, or the failure the system gave for it.
Status StartOne(std::thread& thread, const std::function<void()>& work) {
  try {
    thread = std::thread([work] {
      KeepSignalsFromThisThread();
      work();
    });
  } catch (const std::system_error& e) {  // the system had no thread to give
    return Status::Failed(Step::StartWorker, e.code().value());
  }
  return Status::Ok();
}

}  // namespace

Status Threads::Start(int count, const std::function<void()>& work,
                      const std::function<void(Status)>& failed) {
  if (Status s = StartOne(first_, work); !s.ok()) return s;
  if (count < 2) return Status::Ok();
  return StartOne(starter_, [this, count, work, failed] {
    for (int i = 2; i < count; ++i) {
      rest_.emplace_back();
      if (Status s = StartOne(rest_.back(), work); !s.ok()) {
        rest_.pop_back();
        failed(s);
        break;
      }
    }
    work();
  });
}

void Threads::Join() {
  if (first_.joinable()) first_.join();
  if (starter_.joinable()) starter_.join();  // rest_ is this thread's again
  for (std::thread& thread : rest_) thread.join();
  rest_.clear();
}
