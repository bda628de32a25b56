/*
 * Formats a read counter and redraws it in place: Add counts bytes and, when a draw is due, writes
 * the new text after a carriage return; drawn_ tells Clear how much to blank.
 */
#include "files/progress.hpp"

#include <cstdio>

namespace {

std::string Megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

std::string ProgressText(uint64_t done, uint64_t total, double seconds) {
  std::string text = "Read " + Megabytes(done);
  if (total > 0) {
    // Rounded down and capped at 100: 199 of 200 bytes gives 99.
    text += " of " + Megabytes(total) + " (" +
            std::to_string(static_cast<unsigned>(done >= total ? 100 : done * 100 / total)) + "%)";
  }
  const double speed = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  text += ", " + Megabytes(static_cast<uint64_t>(speed)) + "/s";
  // Speed above zero avoids dividing by zero; done below total keeps the unsigned subtraction from
  // wrapping.
  if (total > 0 && speed > 0 && done < total) {
    text += ", " +
            std::to_string(static_cast<uint64_t>(static_cast<double>(total - done) / speed)) +
            " s left";
  }
  return text;
}

Progress::Progress(ByteSink& terminal, uint64_t total, Clock::time_point start)
    : terminal_(terminal), total_(total), start_(start), next_(start + std::chrono::seconds(1)) {}

Progress::~Progress() {
  Clear();  // a failure here changes nothing: the run's own outcome is already decided
}

Status Progress::Add(size_t bytes, Clock::time_point now) {
  done_ += bytes;
  if (now < next_) return Status::Ok();
  next_ = now + std::chrono::milliseconds(200);
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::string line = ProgressText(done_, total_, seconds);
  // Taken before padding: 35 characters over 40 are written as 40 but remembered as 35, the rest
  // being blank already.
  const size_t length = line.size();
  if (length < drawn_) line.append(drawn_ - length, ' ');  // over the longer line before
  drawn_ = length;
  return terminal_.Write("\r" + line);
}

Status Progress::Clear() {
  if (drawn_ == 0) return Status::Ok();
  const std::string blank = "\r" + std::string(drawn_, ' ') + "\r";
  // Reset before the write, so a failed clear is not tried again by the destructor.
  drawn_ = 0;
  return terminal_.Write(blank);
}
