// The platform layer on Linux: POSIX descriptors, stat identities, fallocate, mremap.

#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <linux/magic.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"

namespace {

int Fd(FileHandle file) {
  return static_cast<int>(file);
}

bool SameEntry(const struct stat& info, uint64_t device, uint64_t inode) {
  return static_cast<uint64_t>(info.st_dev) == device &&
         static_cast<uint64_t>(info.st_ino) == inode;
}

ErrorClass Classify(Step step, int error) {
  if (error == ENOENT &&
      (step == Step::OpenInput || step == Step::OpenMap || step == Step::OpenPlaylist)) {
    return ErrorClass::FileNotFound;
  }
  if ((error == ENOENT || error == ENOTDIR) && step == Step::CreateOutput) {
    return ErrorClass::PathNotFound;
  }
  if (error == EMFILE || error == ENFILE) return ErrorClass::TooManyOpenFiles;
  if (error == EACCES || error == EPERM || error == EISDIR || error == EROFS || error == ETXTBSY) {
    return ErrorClass::AccessDenied;
  }
  return ErrorClass::Other;
}

// The temporary file an interrupt must remove: set once it is this run's own, cleared before it
// is renamed or removed. Touched by the signal handler, so plain bytes and a sig_atomic_t.
char interrupt_path[PATH_MAX];
volatile sig_atomic_t have_interrupt_path = 0;

void OnInterrupt(int signal) {
  if (have_interrupt_path) ::unlink(interrupt_path);
  ::_exit(128 + signal);
}

// Holds off the interrupts while the temporary file changes hands.
class BlockedInterrupts {
 public:
  BlockedInterrupts() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~BlockedInterrupts() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  BlockedInterrupts(const BlockedInterrupts&) = delete;
  BlockedInterrupts& operator=(const BlockedInterrupts&) = delete;

 private:
  sigset_t before_;
};

// Call with the interrupts blocked.
void SetInterruptPath(const std::string& path) {
  if (path.size() >= sizeof interrupt_path) return;  // too long for the system to create anyway
  std::memcpy(interrupt_path, path.c_str(), path.size() + 1);
  have_interrupt_path = 1;
}

// The permission bits a new file gets: 0666 under the umask, read without changing it for good.
mode_t NewFileMode() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder of `path`, for syncing it: "." for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace {

// The code point of the UTF-8 character that `utf8` holds whole.
unsigned long CodeOfUtf8(std::string_view utf8) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
  if (utf8.size() == 1) return byte(0);
  unsigned long code = byte(0) & (0x7F >> utf8.size());
  for (size_t k = 1; k < utf8.size(); ++k) code = (code << 6) | (byte(k) & 0x3F);
  return code;
}

class IconvRecoder : public Recoder {
 public:
  IconvRecoder(iconv_t convert, iconv_t to_utf8) : convert_(convert), to_utf8_(to_utf8) {}
  ~IconvRecoder() override {
    iconv_close(convert_);
    iconv_close(to_utf8_);
  }
  IconvRecoder(const IconvRecoder&) = delete;
  IconvRecoder& operator=(const IconvRecoder&) = delete;

  void Convert(std::string_view in, bool final, size_t& used, std::string& out) override {
    char* from = const_cast<char*>(in.data());
    size_t left = in.size();
    char buffer[16 * 1024];
    while (left > 0) {
      char* to = buffer;
      size_t room = sizeof buffer;
      const size_t done = iconv(convert_, &from, &left, &to, &room);
      out.append(buffer, static_cast<size_t>(to - buffer));
      if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
      if (errno == EINVAL && !final) break;  // a character cut off: it waits
      // A character the output lacks, or bytes that are none: which, is told by reading it alone.
      const size_t length = CharacterLength(from, left);
      if (length == 0) {
        out.append("&#65533;");
        ++from;
        --left;
      } else {
        out.append("&#" + std::to_string(code_) + ";");
        from += length;
        left -= length;
      }
      iconv(convert_, nullptr, nullptr, nullptr, nullptr);
    }
    used = in.size() - left;
  }

 private:
  // The length of the one character `from` holds at its start, its code in code_; 0 for none.
  size_t CharacterLength(char* from, size_t left) {
    for (size_t length = 1; length <= std::min<size_t>(left, 6); ++length) {
      char* in = from;
      size_t in_left = length;
      char utf8[8];
      char* to = utf8;
      size_t room = sizeof utf8;
      iconv(to_utf8_, nullptr, nullptr, nullptr, nullptr);
      if (iconv(to_utf8_, &in, &in_left, &to, &room) != static_cast<size_t>(-1) && in_left == 0 &&
          to > utf8) {
        code_ = CodeOfUtf8(std::string_view(utf8, static_cast<size_t>(to - utf8)));
        return length;
      }
      if (errno != EINVAL) return 0;
    }
    return 0;
  }

  iconv_t convert_, to_utf8_;
  unsigned long code_ = 0;
};

}  // namespace

std::unique_ptr<Recoder> OpenRecoder(const std::string& from, const std::string& to) {
  const iconv_t convert = iconv_open(to.c_str(), from.c_str());
  if (convert == reinterpret_cast<iconv_t>(-1)) return nullptr;
  const iconv_t to_utf8 = iconv_open("UTF-8", from.c_str());
  if (to_utf8 == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(convert);
    return nullptr;
  }
  return std::make_unique<IconvRecoder>(convert, to_utf8);
}

std::string ErrorText(int error) {
  char buffer[256] = {};
  // The GNU strerror_r, which may return a text of its own instead of filling the buffer.
  std::string text = strerror_r(error, buffer, sizeof buffer);
  if (text.starts_with("Unknown error")) return std::string();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

Status SystemError(Step step, int error) {
  return {step, error, Classify(step, error)};
}

bool IsReaderGone(const Status& failure) {
  return failure.error == EPIPE &&
         (failure.step == Step::ConsoleWrite || failure.step == Step::WriteOutput);
}

void PrepareProcess() {
  // A run allocates and frees blocks of up to a few MiB all along (pieces, outputs, tables):
  // given back to the system at once, each came back as fresh pages, every one a fault, a fifth
  // of a playlist's match on a large guide. They stay for what comes next, at a cost of a few
  // MiB more at the peak of a run on workers (bench/README.md, "Figures behind the code").
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // The workers allocate a few blocks a piece, not in every step: two arenas are enough for
  // them, where an arena a thread kept its own spare blocks, 10 MiB more for a run on eight.
  ::mallopt(M_ARENA_MAX, 2);
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

std::string ModuleName(const char* argv0) {
  const std::string_view path = argv0 != nullptr && *argv0 != '\0' ? argv0 : "tunemender";
  return std::string(path.substr(path.rfind('/') + 1));  // npos + 1 == 0: no directory
}

bool CommandLineAsOneString(std::string&) {
  return false;
}

bool OpensPathsAsTyped() {
  return true;
}

std::string ForConsole(const std::string& text) {
  return text;
}

FileHandle StandardInput() {
  return STDIN_FILENO;
}

Status InspectStandardInput(OpenedFile& file) {
  file.handle = STDIN_FILENO;
  struct stat info;
  if (::fstat(STDIN_FILENO, &info) != 0) return SystemError(Step::InspectInput, errno);
  file.size = S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  file.device = static_cast<uint64_t>(info.st_dev);
  file.inode = static_cast<uint64_t>(info.st_ino);
  file.mode = static_cast<uint32_t>(info.st_mode);
  return Status::Ok();
}

bool IsStandardOutput(const std::string& path) {
  struct stat out, named;
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &named) == 0 &&
         SameInode(out, named);
}

FileHandle StandardOutput() {
  return STDOUT_FILENO;
}
FileHandle StandardError() {
  return STDERR_FILENO;
}

Status CheckConsole() {
  if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) return SystemError(Step::ConsoleCheck, errno);
  return Status::Ok();
}

void KeepSignalsFromThisThread() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

bool IsTerminal(FileHandle file) {
  return ::isatty(Fd(file)) == 1;
}

Status ReadBytes(FileHandle file, char* buffer, size_t capacity, size_t& got, Step step) {
  for (;;) {
    const ssize_t n = ::read(Fd(file), buffer, capacity);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return Status::Ok();
    }
    if (errno == EPIPE) {  // a broken pipe counts as the end of the input
      got = 0;
      return Status::Ok();
    }
    if (errno != EINTR) return SystemError(step, errno);
  }
}

Status ReadBytesAt(FileHandle file, uint64_t offset, char* buffer, size_t capacity, size_t& got,
                   Step step) {
  for (;;) {
    const ssize_t n = ::pread(Fd(file), buffer, capacity, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return Status::Ok();
    }
    if (errno != EINTR) return SystemError(step, errno);
  }
}

Status WriteBytes(FileHandle file, std::string_view bytes, Step step) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(Fd(file), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError(step, errno);
    if (n == 0) return SystemError(step, EIO);  // no progress: never spin on it
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Status::Ok();
}

Status WriteGathered(FileHandle file, std::span<const std::string_view> parts, Step step) {
  // Each call takes what it can of the parts left, from where the last one stopped.
  constexpr size_t kMostParts = 64;
  iovec vectors[kMostParts];
  size_t part = 0, done = 0;  // the part the next write starts in, and its bytes written
  while (part < parts.size()) {
    size_t count = 0;
    for (size_t p = part; p < parts.size() && count < kMostParts; ++p) {
      const std::string_view rest = parts[p].substr(p == part ? done : 0);
      if (rest.empty()) continue;
      vectors[count++] = {const_cast<char*>(rest.data()), rest.size()};
    }
    if (count == 0) break;
    const ssize_t n = ::writev(Fd(file), vectors, static_cast<int>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError(step, errno);
    if (n == 0) return SystemError(step, EIO);  // no progress: never spin on it
    for (size_t left = static_cast<size_t>(n); part < parts.size();) {
      const size_t rest = parts[part].size() - done;
      if (left < rest) {
        done += left;
        break;
      }
      left -= rest;
      ++part;
      done = 0;
    }
  }
  return Status::Ok();
}

bool IsExistingFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat info_a, info_b;
  return ::stat(a.c_str(), &info_a) == 0 && ::stat(b.c_str(), &info_b) == 0 &&
         SameEntry(info_a, info_b.st_dev, info_b.st_ino);
}

std::string TemporaryPath(std::string_view path) {
  const size_t name = path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1;
  const size_t dot = path.rfind('.');
  const size_t keep = (dot != std::string_view::npos && dot >= name) ? dot : path.size();
  return std::string(path.substr(0, keep)) + ".~tm";
}

Status OpenToRead(const std::string& path, Step open, Step inspect, OpenedFile& file) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemError(open, errno);
  file.handle = fd;
  struct stat info;
  if (::fstat(fd, &info) != 0) return SystemError(inspect, errno);
  file.size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  file.device = static_cast<uint64_t>(info.st_dev);
  file.inode = static_cast<uint64_t>(info.st_ino);
  file.mode = static_cast<uint32_t>(info.st_mode);
  file.regular = S_ISREG(info.st_mode);
  file.owner = static_cast<uint32_t>(info.st_uid);
  file.group = static_cast<uint32_t>(info.st_gid);
  return Status::Ok();
}

PathKind KindOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return PathKind::Missing;
  return S_ISREG(info.st_mode) ? PathKind::File : PathKind::Other;
}

std::string ResolveLinks(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  std::free(resolved);
  return target;
}

Status MayWrite(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return SystemError(Step::CreateOutput, errno);
  }
  return Status::Ok();
}

FileAttributes AttributesFor(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return FileAttributes{NewFileMode(), false, 0, 0};
  return FileAttributes{static_cast<uint32_t>(info.st_mode & 07777), true,
                        static_cast<uint32_t>(info.st_uid), static_cast<uint32_t>(info.st_gid)};
}

FileAttributes AttributesOf(const OpenedFile& file) {
  return FileAttributes{file.mode & 07777, true, file.owner, file.group};
}

Status CreateOutput(const std::string& path, const OpenedFile& input, FileHandle& output) {
  // Look before opening, so that a read-only input under another name is refused as the input
  // rather than as a file that cannot be written; then check the descriptor itself, which no
  // rename between the two steps can change.
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && SameEntry(info, input.device, input.inode)) {
    return SystemError(Step::OutputIsInput, 0);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return SystemError(Step::CreateOutput, errno);
  output = fd;
  if (::fstat(fd, &info) != 0) return SystemError(Step::InspectOutput, errno);
  if (SameEntry(info, input.device, input.inode)) return SystemError(Step::OutputIsInput, 0);
  return Status::Ok();
}

namespace {

// One attempt at the temporary path; false when what stood there changed meanwhile and the
// caller should look again. A created file is held by a lock on a descriptor of its own, which
// stays open until the file is renamed or removed, so the output can be closed (and its close
// checked) before the rename while no other run can take the file for a leftover.
bool TryTemporary(const std::string& path, const OpenedFile& input, FileHandle& output,
                  FileHandle& lock, Temporary& result, Status& status) {
  {
    BlockedInterrupts blocked;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      status = SystemError(Step::CreateOutput, errno);
      return true;
    }
    if (fd >= 0) {
      const int held = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (held < 0) {
        status = SystemError(Step::CreateOutput, errno);
        ::unlink(path.c_str());
        ::close(fd);
        return true;
      }
      // Another run may be deciding whether this new file is a leftover: wait for it, then
      // make sure the name is still this file's.
      struct stat mine, there;
      if (::flock(held, LOCK_EX) != 0 || ::fstat(held, &mine) != 0 ||
          ::lstat(path.c_str(), &there) != 0 || !SameInode(mine, there)) {
        ::close(held);
        ::close(fd);
        return false;
      }
      SetInterruptPath(path);
      output = fd;
      lock = held;
      result = Temporary::Created;
      status = Status::Ok();
      return true;
    }
  }
  // Something stands there. A regular file that no running tool holds is a leftover.
  struct stat there;
  if (::lstat(path.c_str(), &there) != 0) return false;  // gone meanwhile
  if (SameEntry(there, input.device, input.inode)) {
    status = SystemError(Step::OutputIsInput, 0);
    return true;
  }
  if (!S_ISREG(there.st_mode)) {
    result = Temporary::InTheWay;
    status = Status::Ok();
    return true;
  }
  // Opened only to ask for its lock: never written, never followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !SameInode(opened, there)) {
    ::close(fd);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    result = Temporary::InUse;
    status = Status::Ok();
    return true;
  }
  // Still the same file under the name: remove it while holding its lock, and look again.
  struct stat again;
  if (::lstat(path.c_str(), &again) == 0 && SameInode(again, opened)) ::unlink(path.c_str());
  ::close(fd);
  return false;
}

// Whether the file lives in memory (tmpfs, ramfs) rather than on a device.
bool InMemory(int fd) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0) return false;
  return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

}  // namespace

Status CreateTemporary(const std::string& path, const OpenedFile& input, FileHandle& output,
                       FileHandle& lock, Temporary& result) {
  Status status;
  result = Temporary::InUse;  // what eight changes in a row under the name mean
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (TryTemporary(path, input, output, lock, result, status)) break;
  }
  if (!status.ok() || result != Temporary::Created) return status;
  // The result is about as long as the input. Reserving that much at once spares the file system
  // from finding room for each page as it is written, which takes a share off a whole run on
  // ext4 (bench/README.md, "Figures behind the code"). The size stays 0, and CommitOutput gives
  // back what the result does not use. It is a hint: where the file system cannot reserve (no room,
  // no support), the writes find room as they go and report a real shortage themselves. A file
  // system in memory has no room to find: there a reservation only fills pages with zeros that the
  // writes then fill again.
  if (input.size > 0 && !InMemory(Fd(output))) {
    ::fallocate(Fd(output), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(input.size));
  }
  return Status::Ok();
}

void ReserveRoom(FileHandle file, uint64_t offset, uint64_t length) {
  if (!InMemory(Fd(file))) {
    ::fallocate(Fd(file), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                static_cast<off_t>(length));
  }
}

void RemoveTemporary(const std::string& path, FileHandle output, FileHandle lock) {
  BlockedInterrupts blocked;
  have_interrupt_path = 0;
  ::unlink(path.c_str());  // while the lock is held, so no other run takes it for a leftover
  if (output != kNoFile) ::close(Fd(output));
  if (lock != kNoFile) ::close(Fd(lock));
}

Status CloseFile(FileHandle file, Step step) {
  if (::close(Fd(file)) != 0) return SystemError(step, errno);
  return Status::Ok();
}

Status CommitOutput(FileHandle output, bool temporary, bool durable,
                    const FileAttributes& attributes) {
  const int fd = Fd(output);
  // A truncation to the file's own size gives back the space reserved past its end.
  struct stat info;
  if (::fstat(fd, &info) != 0) return SystemError(Step::InspectOutput, errno);
  if (S_ISREG(info.st_mode) && ::ftruncate(fd, info.st_size) != 0) {
    return SystemError(Step::ReleaseReserve, errno);
  }
  if (temporary) {
    // Before the permission bits, since a change of owner clears the set-user-ID bits.
    if (attributes.set_owner &&
        ::fchown(fd, static_cast<uid_t>(attributes.owner), static_cast<gid_t>(attributes.group)) !=
            0 &&
        errno != EPERM) {
      return SystemError(Step::SetOutputOwner, errno);
    }
    if (::fchmod(fd, static_cast<mode_t>(attributes.mode & 07777)) != 0) {
      return SystemError(Step::SetOutputMode, errno);
    }
    if (durable && ::fsync(fd) != 0) return SystemError(Step::SyncOutput, errno);
  }
  if (::close(fd) != 0) return SystemError(Step::CloseOutput, errno);
  return Status::Ok();
}

Status RenameOver(const std::string& temporary, const std::string& target, bool durable,
                  FileHandle lock) {
  {
    BlockedInterrupts blocked;
    if (::rename(temporary.c_str(), target.c_str()) != 0)
      return SystemError(Step::ReplaceInput, errno);
    have_interrupt_path = 0;
  }
  if (lock != kNoFile) ::close(Fd(lock));  // read-only: its close loses nothing
  if (!durable) return Status::Ok();
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return SystemError(Step::SyncFolder, errno);
  const bool synced = ::fsync(folder) == 0;
  const int error = errno;
  ::close(folder);
  if (!synced) return SystemError(Step::SyncFolder, error);
  return Status::Ok();
}

int ResizePages(char*& pages, size_t& capacity, size_t wanted) {
  void* moved = pages == nullptr ? ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                 : ::mremap(pages, capacity, wanted, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return errno;
  pages = static_cast<char*>(moved);
  capacity = wanted;
  return 0;
}

void FreePages(char* pages, size_t capacity) {
  if (pages != nullptr) ::munmap(pages, capacity);
}
