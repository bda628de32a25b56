#include "passes/parallel_rows.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "passes/guide_cuts.hpp"
#include "platform/platform.hpp"
#include "streams/lent_block.hpp"
#include "streams/offset_source.hpp"
#include "streams/worker_threads.hpp"

namespace {

struct Tally {
  Status status;
  bool end = false;    // the text ended before the piece
  bool last = false;   // the text ends with it
  bool clean = false;  // it began at a cut, its scan ended at rest, and the next piece begins there
  ChannelRows rows;
};

class PieceTallies {
 public:
  PieceTallies(ByteSource& text, int workers, size_t block)
      : text_(text),
        block_(block),
        reach_(std::min(kCutAhead, block)),
        most_ahead_(static_cast<size_t>(workers) + 2) {
    threads_.Start(workers, [this] { Work(); });
  }
  ~PieceTallies() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    threads_.Join();
  }
  PieceTallies(const PieceTallies&) = delete;
  PieceTallies& operator=(const PieceTallies&) = delete;

  // The tally of the next piece, in order.
  std::unique_ptr<Tally> Take() {
    std::unique_ptr<Tally> tally;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [&] { return ready_.count(taken_) != 0; });
      const auto found = ready_.find(taken_);
      tally = std::move(found->second);
      ready_.erase(found);
      ++taken_;
    }
    room_.notify_one();
    return tally;
  }

 private:
  void Work() {
    KeepSignalsFromThisThread();
    // With the room a scan may use around the bytes it borrows.
    const std::unique_ptr<char[]> room(
        new char[ByteSource::kLentHeadroom + PieceAtRoom(block_, reach_) +
                 ByteSource::kLentPadding]);
    char* const raw = room.get() + ByteSource::kLentHeadroom;
    for (;;) {
      size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // A few pieces ahead of the one taken next at most, each tally kept until it is taken.
        room_.wait(lock, [&] { return stopping_ || next_ - taken_ < most_ahead_; });
        if (stopping_ || next_ > last_index_) return;
        index = next_++;
      }
      auto tally = std::make_unique<Tally>();
      const PieceAt piece = ReadPieceAt(text_, index, block_, reach_, raw);
      tally->status = piece.status;
      tally->end = piece.end;
      tally->last = piece.last;
      if (piece.status.ok() && !piece.end) {
        LentBlock source(piece.bytes, piece.size);
        GuideScan scan(source);
        GuideItem item;
        while (scan.Next(item)) tally->rows.Take(item);
        // The last piece ends where the text does: how its scan ended is how one scan ends.
        tally->clean = piece.at_cut && (piece.last || (piece.ends_at_cut && scan.EndedAtRest()));
      }
      bool awaited = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tally->last || tally->end || !tally->status.ok()) {
          last_index_ = std::min(last_index_, index);
        }
        ready_[index] = std::move(tally);
        awaited = index == taken_;
      }
      if (awaited) done_.notify_one();
    }
  }

  ByteSource& text_;
  const size_t block_;
  const size_t reach_;
  const size_t most_ahead_;  // pieces read and not yet taken
  std::mutex mutex_;
  std::condition_variable room_, done_;
  size_t next_ = 0;               // the index of the next piece to read
  size_t taken_ = 0;              // pieces before this have been taken
  size_t last_index_ = SIZE_MAX;  // the text ends in this piece or before
  std::map<size_t, std::unique_ptr<Tally>> ready_;
  bool stopping_ = false;
  WorkerThreads threads_;  // last: started when the rest is ready
};

}  // namespace

Status TallyRowsInPieces(ByteSource& text, int workers, size_t block, ChannelRows& rows) {
  bool clean = true;
  {
    PieceTallies tallies(text, workers, block);
    for (;;) {
      const std::unique_ptr<Tally> tally = tallies.Take();
      if (!tally->status.ok()) return tally->status;
      if (tally->end) break;
      clean = tally->clean;
      if (!clean) break;
      rows.Append(tally->rows);
      if (tally->last) break;
    }
  }
  if (clean) return Status::Ok();
  // Something ran across a cut: one scan, from the start, as the pieces cannot tell.
  rows = ChannelRows();
  OffsetSource whole(text);  // from its start, read at offsets as a caller of it must
  GuideScan scan(whole);
  GuideItem item;
  while (scan.Next(item)) rows.Take(item);
  return scan.status();
}
