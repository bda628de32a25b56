/*
 * Keeps a shared atomic count of the bytes read and redraws one terminal line from it. Add and
 * Reach update the count, then hand it to Draw, which next_ limits in rate and drawing_ to one
 * thread. Clear takes no such flag, so it must not run beside them.
 */
#include "files/progress.hpp"

#include <algorithm>
#include <cstdio>

namespace {

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

// For 50,000,000 of 200,000,000 bytes after 10 seconds: "Read 50.0 MB of 200.0 MB (25%), 5.0 MB/s,
// 30 s left".
std::string ProgressText(uint64_t done, uint64_t total, double seconds) {
  std::string text = "Read " + Megabytes(done);
  if (total > 0) {
    text += " of " + Megabytes(total) + " (" +
            std::to_string(static_cast<unsigned>(done >= total ? 100 : done * 100 / total)) + "%)";
  }
  const double speed = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  text += ", " + Megabytes(static_cast<uint64_t>(speed)) + "/s";
  if (total > 0 && speed > 0 && done < total) {
    text += ", " +
            std::to_string(static_cast<uint64_t>(static_cast<double>(total - done) / speed)) +
            " s left";
  }
  return text;
}

Progress::Progress(ByteSink& terminal, uint64_t total, Clock::time_point start)
    : terminal_(terminal),
      total_(total),
      start_(start),
      next_(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count()) {}

Progress::~Progress() {
  Clear();  // a failure here changes nothing: the run's own outcome is already decided
}

Status Progress::Add(size_t bytes, Clock::time_point now) {
  return Draw(done_.fetch_add(bytes, std::memory_order_relaxed) + bytes, now);
}

Status Progress::Reach(uint64_t position, Clock::time_point now) {
  uint64_t done = done_.load(std::memory_order_relaxed);
  // Raises the count to a maximum: a failed exchange reloads `done`, so the loop ends once another
  // thread has got further.
  while (done < position &&
         !done_.compare_exchange_weak(done, position, std::memory_order_relaxed)) {
  }
  return Draw(std::max(done, position), now);
}

Status Progress::Draw(uint64_t done, Clock::time_point now) {
  const Clock::rep at = (now - start_).count();
  if (at < next_.load(std::memory_order_relaxed)) return Status::Ok();
  // Another thread draws: this one's count is in the counter, for the next line.
  if (drawing_.exchange(true, std::memory_order_acquire)) return Status::Ok();
  Status status;
  // Checked again, as another thread may have drawn between the first check and taking the flag.
  if (at >= next_.load(std::memory_order_relaxed)) {
    next_.store(
        at + std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(200)).count(),
        std::memory_order_relaxed);
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::string line = ProgressText(done, total_, seconds);
    const size_t length = line.size();
    // A line of 40 after one of 43 gets 3 spaces; drawn_ becomes 40.
    if (length < drawn_) line.append(drawn_ - length, ' ');  // over the longer line before
    drawn_ = length;
    status = terminal_.Write("\r" + line);
  }
  // Pairs with the acquire above, handing drawn_ to the next drawing thread.
  drawing_.store(false, std::memory_order_release);
  return status;
}

Status Progress::Clear() {
  if (drawn_ == 0) return Status::Ok();
  const std::string blank = "\r" + std::string(drawn_, ' ') + "\r";
  // Reset before the write, so the destructor does not retry a failed one.
  drawn_ = 0;
  return terminal_.Write(blank);
}
