#include "streams/write_behind.hpp"

#include <chrono>
#include <cstring>
#include <vector>

#include "work/behind_stage.hpp"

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

struct HandedBlock {
  std::unique_ptr<char[]> bytes;
  size_t used = 0, size = 0;
};

class WriteBehindSink : public ByteSink {
 public:
  explicit WriteBehindSink(ByteSink& file)
      : file_(file),
        stage_(
            {kMostWaiting, kWakeAt, kLookingForRoom, kMostSpare},
            [this](const std::vector<HandedBlock>& blocks) { return WriteAll(blocks); },
            [](const HandedBlock& block) { return block.used; }) {}

  Status Write(std::string_view bytes) override {
    if (bytes.empty()) return stage_.status();
    HandedBlock block = Spare(bytes.size());
    std::memcpy(block.bytes.get(), bytes.data(), bytes.size());
    block.used = bytes.size();
    return stage_.Put(std::move(block));
  }

  Status Hand(std::unique_ptr<char[]>& buffer, size_t used, size_t size) override {
    HandedBlock block = Spare(size);
    std::swap(buffer, block.bytes);
    block.used = used;
    return stage_.Put(std::move(block));
  }

  Status End() override {
    if (Status s = stage_.Finish(); !s.ok()) return s;
    return file_.End();
  }

 private:
  // A buffer of `size` bytes: one the stage is done with, or a new one.
  HandedBlock Spare(size_t size) {
    HandedBlock block;
    if (!stage_.TakeSpare([size](const HandedBlock& b) { return b.size == size; }, block)) {
      block.bytes.reset(new char[size]);
      block.size = size;
    }
    return block;
  }

  // On the stage's thread: the blocks waiting, in one gathered write.
  Status WriteAll(const std::vector<HandedBlock>& blocks) {
    parts_.clear();
    for (const HandedBlock& block : blocks)
      parts_.push_back(std::string_view(block.bytes.get(), block.used));
    return file_.WriteGathered(parts_);
  }

  ByteSink& file_;
  std::vector<std::string_view> parts_;  // the stage's thread alone
  BehindStage<HandedBlock> stage_;       // last: destroyed first, its thread with it
};

}  // namespace

std::unique_ptr<ByteSink> MakeWriteBehindSink(ByteSink& file) {
  return std::make_unique<WriteBehindSink>(file);
}
