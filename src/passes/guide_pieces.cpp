#include "passes/guide_pieces.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "passes/piece_cutter.hpp"
#include "platform/platform.hpp"

namespace {

// Pieces cut as they are asked for.
class PiecesInTurn : public PieceSource {
 public:
  PiecesInTurn(ByteSource& text, size_t longest_whole, std::deque<size_t>* drop_log)
      : cutter_(text, longest_whole, drop_log) {}
  Status Next(GuidePiece& piece) override { return cutter_.Cut(piece); }

 private:
  Cutter cutter_;
};

// Pieces cut on a thread of its own, a few ahead; the buffers of pieces handed back are cut
// into again.
class PiecesAhead : public PieceSource {
 public:
  PiecesAhead(ByteSource& text, size_t longest_whole, std::deque<size_t>* drop_log)
      : cutter_(text, longest_whole, drop_log), thread_([this] { Work(); }) {}
  ~PiecesAhead() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  PiecesAhead(const PiecesAhead&) = delete;
  PiecesAhead& operator=(const PiecesAhead&) = delete;

  Status Next(GuidePiece& piece) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || over_; });
    if (ready_.empty()) {  // the pieces ended, and the thread with them
      piece.size = 0;
      piece.items.clear();
      piece.last = true;
      return final_;
    }
    Ready next = std::move(ready_.front());
    ready_.pop_front();
    spare_.push_back(std::move(piece));
    piece = std::move(next.piece);
    lock.unlock();
    changed_.notify_all();
    return next.status;
  }

 private:
  // With three pieces queued, the worker cuts no fourth until Next takes one, which bounds the
  // memory held.
  static constexpr size_t kMostReady = 3;
  struct Ready {
    GuidePiece piece;
    Status status;
  };

  void Work() {
    KeepSignalsFromThisThread();
    for (;;) {
      GuidePiece piece;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || ready_.size() < kMostReady; });
        if (stopping_) return;
        if (!spare_.empty()) {
          piece = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      const Status status = cutter_.Cut(piece);
      const bool over = !status.ok() || piece.last;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back({std::move(piece), status});
        over_ = over;
        final_ = status;
      }
      changed_.notify_all();
      if (over) return;
    }
  }

  Cutter cutter_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Ready> ready_;
  std::vector<GuidePiece> spare_;
  bool stopping_ = false;
  bool over_ = false;   // the last piece, or a failure, was cut: no more come
  Status final_;        // what ended them
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace

std::unique_ptr<PieceSource> MakePieceSource(ByteSource& text, bool ahead, size_t longest_whole,
                                             std::deque<size_t>* drop_log) {
  if (ahead) return std::make_unique<PiecesAhead>(text, longest_whole, drop_log);
  return std::make_unique<PiecesInTurn>(text, longest_whole, drop_log);
}
