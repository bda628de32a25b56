// The progress line: while a long run reads its input, one line on a terminal, kept up to date
// and cleared at the end. It only formats and decides when to draw; the console is a sink.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "streams/byte_stream.hpp"

// The text of the line after `seconds` of a run that has read `done` of `total` bytes (0: the
// size is not known): bytes read, the share of the input, the speed and the time left.
std::string ProgressText(uint64_t done, uint64_t total, double seconds);

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  // Draws on `terminal` once the run has lasted a second, at most five times a second.
  Progress(ByteSink& terminal, uint64_t total, Clock::time_point start = Clock::now());
  // Clears the line, if it was drawn.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `bytes` more were read; or the reads reached `position` of the input (where they are read
  // at offsets, beside each other, the furthest byte read counts). Either may be called from
  // several threads at once: the line reads a counter, and one of them draws it at a time.
  // Fails only when the terminal cannot be written.
  Status Add(size_t bytes, Clock::time_point now = Clock::now());
  Status Reach(uint64_t position, Clock::time_point now = Clock::now());
  // Clears the line now; the destructor then has nothing to do.
  Status Clear();

 private:
  // Draws the line for `done` bytes when it is time, unless another thread is drawing.
  Status Draw(uint64_t done, Clock::time_point now);

  ByteSink& terminal_;
  const uint64_t total_;
  const Clock::time_point start_;
  std::atomic<uint64_t> done_{0};
  std::atomic<Clock::rep> next_;  // since start_: when the line is drawn next
  std::atomic<bool> drawing_{false};
  size_t drawn_ = 0;  // the drawing thread's: the length of the line on the terminal, 0 for none
};
