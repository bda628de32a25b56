/*
 * Forks the tool with prepared arguments, environment and descriptors, then captures its output,
 * signals it or measures its memory. RunTool and StartTool build their strings before fork, and
 * the child goes through ExecTool, which ends in execve or _exit. RunTool drains both pipes and
 * reaps the child itself, while StartTool hands back a pid that the signalling and measuring
 * functions reap with waitpid or wait4. ScratchDirectory gives such runs a folder, and its
 * Snapshot turns what they leave there into a map that can be compared.
 */
#include "support/tool_runner.hpp"

#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A null-terminated vector of pointers into `strings`, for execve.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
  // The pointers lead into the strings' own buffers, so the strings must stay alive and unchanged
  // until execve.
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The test's own environment, plus what a fault or a descriptor limit needs.
std::vector<std::string> ChildEnvironment(const ToolOptions& options) {
  std::vector<std::string> environment;
  std::string asan = "ASAN_OPTIONS=";
  // Inherited preload and fault settings are dropped, so a fault reaches the tool only through
  // options.fault. ASAN_OPTIONS is held back, extended below and added once at the end.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("ASAN_OPTIONS=")) {
      asan = entry;
    } else if (!entry.starts_with("LD_PRELOAD=") && !entry.starts_with("TUNEMENDER_TEST_FAULT=")) {
      environment.push_back(entry);
    }
  }
  if (!options.fault.empty()) {
    environment.push_back(std::string("LD_PRELOAD=") + FAULT_INJECTION_LIB);
    environment.push_back("TUNEMENDER_TEST_FAULT=" + options.fault);
    // A sanitizer runtime would otherwise refuse to start behind a preloaded library.
    asan += ":verify_asan_link_order=0";
  }
  // The leak check at exit needs a descriptor of its own.
  if (options.open_files_limit >= 0) asan += ":detect_leaks=0";
  environment.push_back(asan);
  return environment;
}

// In the child, after fork: only async-signal-safe calls.
[[noreturn]] void ExecTool(const ToolOptions& options, char* const* argv, char* const* envp,
                           int out_fd, int err_fd) {
  // A failed setup step ends the child with 126 and a failed execve with 127; RunTool reports both
  // like any exit status of the tool. The directory is entered with the test's own rights, before
  // the user changes.
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
  switch (options.out) {
    case Stdout::Closed:
      close(STDOUT_FILENO);
      break;
    case Stdout::Full: {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(126);
      break;
    }
    default:
      // Captured and ReaderGone both come here. The pipe's ends are close-on-exec, but the copy
      // dup2 makes is not, so it survives execve.
      if (dup2(out_fd, STDOUT_FILENO) < 0) _exit(126);
  }
  if (dup2(err_fd, STDERR_FILENO) < 0) _exit(126);
  // Has to follow the dup2 calls, because it also closes out_fd, err_fd and the descriptor of
  // /dev/full.
  close_range(3, ~0U, 0);  // nothing inherited beyond the standard descriptors
  // The user goes last: once setuid has given up root, setgroups and setgid would be refused.
  if (options.run_as_uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(options.run_as_uid) != 0 ||
                                  setuid(options.run_as_uid) != 0)) {
    _exit(126);
  }
  if (options.open_files_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.open_files_limit),
                       static_cast<rlim_t>(options.open_files_limit)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  execve(options.executable.c_str(), argv, envp);
  _exit(127);
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& arguments, const ToolOptions& options) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Closed before the fork, so that neither process holds a reading end and the tool's writes meet
  // a broken pipe.
  if (options.out == Stdout::ReaderGone) close(out_pipe[0]);

  // Everything that allocates is done before fork, since the child may make only async-signal-safe
  // calls.
  std::vector<std::string> copies = arguments;
  copies.insert(copies.begin(), "tunemender");
  std::vector<char*> argv = PointersTo(copies);
  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<char*> envp = PointersTo(environment);
  const pid_t pid = fork();
  if (pid == 0) ExecTool(options, argv.data(), envp.data(), out_pipe[1], err_pipe[1]);
  if (pid < 0) throw std::runtime_error("fork failed");
  // While the parent held a writing end, the pipe would never report its end and the loop below
  // would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);

  ToolResult result;
  // poll skips an entry whose descriptor is negative; that is how a pipe already closed is left
  // out, here and in the loop.
  pollfd fds[2] = {{options.out == Stdout::ReaderGone ? -1 : out_pipe[0], POLLIN, 0},
                   {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = options.out == Stdout::ReaderGone ? 1 : 2;
  // Both pipes are drained together. Reading one to its end first could hang: the tool would block
  // on the other once that was full, and never close the first.
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      // Data still in the pipe is read even after a hang-up; only a read that returns no bytes
      // closes the entry.
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, n);
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // A tool ended by a signal gives -1, which no normal exit status (0 to 255) can equal.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

pid_t StartTool(const std::vector<std::string>& arguments, const std::string& directory) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) throw std::runtime_error("cannot open /dev/null");
  std::vector<std::string> copies = arguments;
  copies.insert(copies.begin(), "tunemender");
  std::vector<char*> argv = PointersTo(copies);
  // Default options apart from the directory: no fault, no descriptor limit and no change of user.
  const ToolOptions options = In(directory);
  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<char*> envp = PointersTo(environment);
  const pid_t pid = fork();
  if (pid == 0) ExecTool(options, argv.data(), envp.data(), null, null);
  close(null);
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

void SignalAtRandomMoments(const std::vector<std::string>& arguments, const std::string& directory,
                           std::chrono::microseconds full_run, int count, unsigned seed, int signal,
                           const std::function<void()>& prepare,
                           const std::function<bool(int run, int wait_status)>& check) {
  std::mt19937 random(seed);
  // Up to a fifth past the whole run, so some signals may come after the tool has finished: a run
  // of 100000 microseconds gives moments from 0 to 120000.
  std::uniform_int_distribution<long long> moment(0, full_run.count() * 6 / 5);
  for (int i = 0; i < count; ++i) {
    prepare();
    const pid_t pid = StartTool(arguments, directory);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    // A tool that has already ended stays a zombie until waitpid, so its pid cannot have passed to
    // another process.
    kill(pid, signal);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
    if (!check(i, status)) break;
  }
}

void KillAtRandomMoments(const std::vector<std::string>& arguments, const std::string& directory,
                         std::chrono::microseconds full_run, int kills, unsigned seed,
                         const std::function<void()>& prepare,
                         const std::function<bool(int kill)>& check) {
  SignalAtRandomMoments(arguments, directory, full_run, kills, seed, SIGKILL, prepare,
                        [&](int kill, int) { return check(kill); });
}

ScratchDirectory::ScratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tunemender-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so the pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Open to every user, for the tests that drop privileges.
  fs::permissions(path_, fs::perms::all);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Make read-only folders removable again before removing everything.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a folder only on the next increment, so the rights added here come in
    // time. Links are left out because permissions would follow them and change their target.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::map<std::string, std::string> ScratchDirectory::Snapshot() const {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    const std::string name = entry.path().lexically_relative(path_).string();  // links as links
    // Asked first, because is_directory follows a link and would show a link to a folder as
    // "<dir>".
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "<dir>";
    } else {
      entries[name] = ReadFile(entry.path().string());
    }
  }
  return entries;
}

long PeakOfRun(const std::vector<std::string>& arguments, const std::string& directory) {
  malloc_trim(0);  // the child's peak counts what this process still holds when it starts
  const pid_t pid = StartTool(arguments, directory);
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this one child, where getrusage would give the largest of all
  // children reaped so far.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}
