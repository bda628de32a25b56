// Preloaded into the tool by the failure tests (LD_PRELOAD), this library makes one chosen call
// of the file layer fail, for the failures Linux cannot be made to produce on demand: a read error,
// a failing close, fsync, fchown, fchmod, ftruncate, fallocate or rename, a thread that cannot
// be started. The tool itself carries no test hook, so its normal path costs nothing.
//
// TUNEMENDER_TEST_FAULT=CALL:N:ERRNO makes the Nth call of CALL fail with ERRNO (a read at an
// offset counts as a read, a gathering write as a write). Calls on the
// standard descriptors 0 to 2 are not counted and never fail, so only file operations do.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Fault {
  char call[16] = "";
  int nth = 0;
  int error = 0;
  std::atomic<int> seen{0};  // reads may come from several threads
};

Fault& TheFault() {
  static Fault fault;
  static const bool read_setting = [] {
    if (const char* setting = std::getenv("TUNEMENDER_TEST_FAULT")) {
      std::sscanf(setting, "%15[a-z]:%d:%d", fault.call, &fault.nth, &fault.error);
    }
    return true;
  }();
  (void)read_setting;
  return fault;
}

// True when this call of `call` is the one to fail; then errno is already set.
bool ShouldFail(const char* call) {
  Fault& f = TheFault();
  if (std::strcmp(f.call, call) != 0 || ++f.seen != f.nth) return false;
  errno = f.error;
  return true;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  if (fd > 2 && ShouldFail("read")) return -1;
  return real(fd, buffer, count);
}

// A read at an offset counts as a read.
ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (fd > 2 && ShouldFail("read")) return -1;
  return real(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  if (fd > 2 && ShouldFail("read")) return -1;
  return real(fd, buffer, count, offset);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > 2 && ShouldFail("write")) return -1;
  return real(fd, buffer, count);
}

// A gathering write counts as a write.
ssize_t writev(int fd, const struct iovec* parts, int count) {
  static auto real = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (fd > 2 && ShouldFail("write")) return -1;
  return real(fd, parts, count);
}

int close(int fd) {
  static auto real = Next<int (*)(int)>("close");
  if (fd > 2 && ShouldFail("close")) {
    const int error = errno;
    real(fd);  // the descriptor is gone either way, as with a real failing close
    errno = error;
    return -1;
  }
  return real(fd);
}

int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  if (fd > 2 && ShouldFail("fsync")) return -1;
  return real(fd);
}

int fchown(int fd, uid_t owner, gid_t group) {
  static auto real = Next<int (*)(int, uid_t, gid_t)>("fchown");
  if (fd > 2 && ShouldFail("fchown")) return -1;
  return real(fd, owner, group);
}

int fchmod(int fd, mode_t mode) {
  static auto real = Next<int (*)(int, mode_t)>("fchmod");
  if (fd > 2 && ShouldFail("fchmod")) return -1;
  return real(fd, mode);
}

int ftruncate(int fd, off_t length) {
  static auto real = Next<int (*)(int, off_t)>("ftruncate");
  if (fd > 2 && ShouldFail("ftruncate")) return -1;
  return real(fd, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  static auto real = Next<int (*)(int, int, off_t, off_t)>("fallocate");
  if (fd > 2 && ShouldFail("fallocate")) return -1;
  return real(fd, mode, offset, length);
}

int rename(const char* from, const char* to) {
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  if (ShouldFail("rename")) return -1;
  return real(from, to);
}

// A thread that the system cannot give (thread:N:ERRNO): every start of a worker or a stage
// counts, wherever it comes from.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  static auto real =
      Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  if (ShouldFail("thread")) return errno;
  return real(thread, attributes, start, argument);
}

}  // extern "C"
