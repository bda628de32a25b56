// A worker or a stage whose thread the system cannot give, in the engine itself: the test runs
// again in a child process with the preloaded fault library failing the Nth thread start, for
// every start a pool of four workers makes, and the child checks that the failure comes back
// as a Status, from Take or from Stop, with no hang and no abort.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "work/ahead_stage.hpp"
#include "work/behind_stage.hpp"
#include "work/ordered_pool.hpp"

extern char** environ;

namespace {

struct Job {
  uint64_t value = 0;
};

// In the child: what a failed start gives. 0 when the pool and the stages report it.
int RunWithAFailedStart() {
  {
    OrderedPool<Job> pool(OrderedPool<Job>::Feed::Numbered, {4, 6, 1},
                          [](uint64_t index, Job& job) {
                            job.value = index;
                            return index < 999;
                          });
    std::unique_ptr<Job> job;
    Status s;
    for (int i = 0; i < 1000 && s.ok(); ++i) s = pool.Take(job);
    if (s.ok()) s = pool.Stop();
    if (s.step != Step::StartWorker || s.error != 11) return 1;
  }
  return 0;
}

// In the child, for a stage: the fault fails its one start.
int RunStagesWithAFailedStart() {
  AheadStage<Job> ahead(2, [](Job&) { return false; });
  std::unique_ptr<Job> job;
  if (Status s = ahead.Take(job); s.step != Step::StartWorker) return 2;
  BehindStage<Job> behind(
      {8, 4, std::chrono::microseconds(10), 1},
      [](const std::vector<Job>&) { return Status::Ok(); }, [](const Job&) { return size_t{1}; });
  // The ahead stage's start was the one to fail: the behind stage starts.
  if (!behind.Put(Job{}).ok() || !behind.Finish().ok()) return 3;
  return 0;
}

// Runs this test's body again in a child, with thread start `n` failing; its exit status.
int InAChild(const char* body, int n) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (!entry.starts_with("LD_PRELOAD=") && !entry.starts_with("ASAN_OPTIONS=")) {
        env.push_back(entry);
      }
    }
    env.push_back(std::string("LD_PRELOAD=") + FAULT_INJECTION_LIB);
    env.push_back("TUNEMENDER_TEST_FAULT=thread:" + std::to_string(n) + ":11");
    env.push_back(std::string("TUNEMENDER_TEST_BODY=") + body);
    // A sanitizer runtime would otherwise refuse to start behind a preloaded library.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=EngineStart.*";
    char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(EngineStart, AThreadThatCannotStartIsAStatusForEveryStart) {
  if (const char* body = std::getenv("TUNEMENDER_TEST_BODY")) {  // the child
    std::exit(std::string(body) == "pool" ? RunWithAFailedStart() : RunStagesWithAFailedStart());
  }
  // Four workers: the first and the starter from the taking thread, two from the starter.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("thread start " + std::to_string(n));
    EXPECT_EQ(InAChild("pool", n), 0);
  }
  EXPECT_EQ(InAChild("stages", 1), 0);
}

}  // namespace
