// Runs the built tool as a child process and captures what it leaves behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_files.hpp"

// Where the child's standard output goes.
enum class Stdout {
  Captured,    // a pipe the runner reads
  Closed,      // descriptor 1 is not open at all
  Full,        // /dev/full: every write fails with ENOSPC
  ReaderGone,  // a pipe whose reading end is closed before the tool writes
};

struct ToolOptions {
  std::string directory;  // the child's working directory
  Stdout out = Stdout::Captured;
  int run_as_uid = -1;  // >= 0: drop to this user (and group) before running the tool
  std::string executable = TUNEMENDER_EXE;
  int open_files_limit = -1;  // >= 0: the tool may hold at most this many descriptors
  std::string fault;          // CALL:N:ERRNO, see fault_injection.cpp
};

// Options for a plain run in `directory`.
inline ToolOptions In(const std::string& directory) {
  ToolOptions options;
  options.directory = directory;
  return options;
}

struct ToolResult {
  std::string out;
  std::string err;
  int exit_status = -1;  // the exit status, or -1 when the tool did not exit normally
};

// Runs the tool with `arguments` (argument 0 is "tunemender") and waits for it.
ToolResult RunTool(const std::vector<std::string>& arguments, const ToolOptions& options);

// Starts the tool with its console discarded and returns at once; the caller waits for it.
pid_t StartTool(const std::vector<std::string>& arguments, const std::string& directory);

// The peak memory, in KiB, of the tool run with `arguments` in `directory`, its console
// discarded; -1 when it did not end with status 0.
long PeakOfRun(const std::vector<std::string>& arguments, const std::string& directory);

// Starts in-place runs of the tool with `arguments` in `directory` and kills each with SIGKILL at
// a random moment up to a little past `full_run` (how long a whole run took): `kills` times, each
// after `prepare` has laid out the input again, and each followed by `check`, which says whether
// what the run left is sound. Stops at the first unsound one. The moments come from `seed`.
void KillAtRandomMoments(const std::vector<std::string>& arguments, const std::string& directory,
                         std::chrono::microseconds full_run, int kills, unsigned seed,
                         const std::function<void()>& prepare,
                         const std::function<bool(int kill)>& check);

// The same with `signal` in place of SIGKILL; `check` also gets the run's wait status.
void SignalAtRandomMoments(const std::vector<std::string>& arguments, const std::string& directory,
                           std::chrono::microseconds full_run, int count, unsigned seed, int signal,
                           const std::function<void()>& prepare,
                           const std::function<bool(int run, int wait_status)>& check);

// A user id to drop to for tests that rely on file permissions (CI runs as root).
constexpr int kOrdinaryUser = 65534;

// A fresh, empty directory that is removed with everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Every entry below the directory: relative path -> contents (a symbolic link shows as
  // "-> target", a directory as "<dir>").
  std::map<std::string, std::string> Snapshot() const;

 private:
  std::string path_;
};
