#include "streams/write_behind.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace {

// The bytes waiting beside those being written: enough to ride out an uneven write. The writer
// takes all that wait in one gathered write: a file system takes one large write faster than
// several small ones, and the run's thread is woken once for them all.
constexpr size_t kMostWaiting = 2 * 1024 * 1024;
// A sleeping writer is woken once this much waits: a wake costs a switch on the writer's core,
// and the blocks of a merge's or a map's pieces come a third of a MiB at a time.
constexpr size_t kWakeAt = 1024 * 1024;
// How long the run's thread looks for room before it sleeps.
constexpr std::chrono::microseconds kLookingForRoom{2000};
// Blocks kept for the run's thread to fill again.
constexpr size_t kMostSpare = 6;

class WriteBehindSink : public ByteSink {
 public:
  explicit WriteBehindSink(ByteSink& file) : file_(file), thread_([this] { Work(); }) {}
  ~WriteBehindSink() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      waiting_.clear();
    }
    wake_writer_.notify_one();
    thread_.join();
  }
  WriteBehindSink(const WriteBehindSink&) = delete;
  WriteBehindSink& operator=(const WriteBehindSink&) = delete;

  Status Write(std::string_view bytes) override {
    if (bytes.empty()) return Failure();
    std::unique_ptr<char[]> copy = Spare(bytes.size());
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return Queue(std::move(copy), bytes.size(), bytes.size());
  }

  Status Hand(std::unique_ptr<char[]>& buffer, size_t used, size_t size) override {
    std::unique_ptr<char[]> next = Spare(size);
    std::swap(buffer, next);
    return Queue(std::move(next), used, size);
  }

  Status End() override {
    std::unique_lock<std::mutex> lock(mutex_);
    ending_ = true;
    wake_writer_.notify_one();  // for what waits below the wake's mark
    written_.wait(lock, [&] { return (waiting_.empty() && !busy_) || !status_.ok(); });
    if (!status_.ok()) return status_;
    lock.unlock();
    return file_.End();
  }

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t used, size;
  };

  Status Failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }

  // A buffer of `size` bytes: one the writer is done with, or a new one.
  std::unique_ptr<char[]> Spare(size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = spare_.begin(); it != spare_.end(); ++it) {
        if (it->size == size) {
          std::unique_ptr<char[]> bytes = std::move(it->bytes);
          spare_.erase(it);
          return bytes;
        }
      }
    }
    return std::unique_ptr<char[]>(new char[size]);
  }

  Status Queue(std::unique_ptr<char[]> bytes, size_t used, size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!status_.ok()) return status_;
    if (waiting_bytes_ >= kMostWaiting) {
      // The writer sets the pace of a run that writes more than it reads: it is spared the
      // wake of this thread (a system call of 20-40 us here, at every batch), which looks
      // again for a while, giving way to any other thread, before it sleeps. A batch is
      // written in about a millisecond.
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + kLookingForRoom;
      while (waiting_bytes_.load(std::memory_order_relaxed) >= kMostWaiting &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      lock.lock();
    }
    written_.wait(lock, [&] { return waiting_bytes_ < kMostWaiting || !status_.ok(); });
    if (!status_.ok()) return status_;
    waiting_.push_back({std::move(bytes), used, size});
    waiting_bytes_ += used;
    const bool wake = waiting_bytes_ >= kWakeAt;
    lock.unlock();
    if (wake) wake_writer_.notify_one();
    return Status::Ok();
  }

  void Work() {
    KeepSignalsFromThisThread();
    std::vector<Block> taken;
    std::vector<std::string_view> parts;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_writer_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      for (Block& block : waiting_) taken.push_back(std::move(block));
      waiting_.clear();
      waiting_bytes_ = 0;
      busy_ = true;
      lock.unlock();
      written_.notify_all();  // room for more while these are written
      parts.clear();
      for (const Block& block : taken)
        parts.push_back(std::string_view(block.bytes.get(), block.used));
      const Status s = file_.WriteGathered(parts);
      lock.lock();
      busy_ = false;
      if (!s.ok()) {
        status_ = s;
        waiting_.clear();
      }
      // Kept for the next blocks, a few at most: copies come in any size, and would pile up.
      for (Block& block : taken) {
        if (spare_.size() < kMostSpare) spare_.push_back(std::move(block));
      }
      taken.clear();
      // The run's thread was woken for room when these were taken; now only an end or a
      // failure waits for this.
      if (ending_ || !s.ok()) written_.notify_all();
    }
  }

  ByteSink& file_;
  std::mutex mutex_;
  std::condition_variable wake_writer_, written_;
  std::deque<Block> waiting_;
  std::atomic<size_t> waiting_bytes_{0};  // changed under mutex_; looked at without it too
  std::vector<Block> spare_;
  bool busy_ = false;
  bool ending_ = false;
  bool stopping_ = false;
  Status status_;
  std::thread thread_;  // last: started when the rest is ready
};

}  // namespace

std::unique_ptr<ByteSink> MakeWriteBehindSink(ByteSink& file) {
  return std::make_unique<WriteBehindSink>(file);
}
