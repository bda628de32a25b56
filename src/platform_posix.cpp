// The platform layer on Linux: POSIX descriptors, stat identities, fallocate, mremap.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform.hpp"

namespace {

int Fd(FileHandle file) {
  return static_cast<int>(file);
}

bool SameEntry(const struct stat& info, uint64_t device, uint64_t inode) {
  return static_cast<uint64_t>(info.st_dev) == device &&
         static_cast<uint64_t>(info.st_ino) == inode;
}

ErrorClass Classify(Step step, int error) {
  if (error == ENOENT && (step == Step::OpenInput || step == Step::OpenMap)) {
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

}  // namespace

Status SystemError(Step step, int error) {
  return {step, error, Classify(step, error)};
}

void PrepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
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
  file.owner = static_cast<uint32_t>(info.st_uid);
  file.group = static_cast<uint32_t>(info.st_gid);
  return Status::Ok();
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
  // Devices and pipes (such as /dev/full) cannot be truncated and need not be. An empty file is
  // left alone: on ext4 a truncation, even of nothing, makes the close write the whole result
  // back to disk before it returns (its guard for files replaced by truncating them), which
  // costs a new output as much again as the whole pass.
  if (S_ISREG(info.st_mode) && info.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    return SystemError(Step::TruncateOutput, errno);
  }
  // The result is about as long as the input. Reserving that much at once spares the file system
  // from finding room for each page as it is written, which on ext4 took about 15% off a whole
  // run. The size stays 0, and FinishOutput gives back what the result does not use. It is a
  // hint: where the file system cannot reserve (no room, no support), the writes find room as
  // they go and report a real shortage themselves.
  if (S_ISREG(info.st_mode) && input.size > 0) {
    ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(input.size));
  }
  return Status::Ok();
}

Status CloseFile(FileHandle file, Step step) {
  if (::close(Fd(file)) != 0) return SystemError(step, errno);
  return Status::Ok();
}

Status CommitOutput(FileHandle output, bool durable, const OpenedFile& input) {
  const int fd = Fd(output);
  // A truncation to the file's own size gives back the space reserved past its end.
  struct stat info;
  if (::fstat(fd, &info) != 0) return SystemError(Step::InspectOutput, errno);
  if (S_ISREG(info.st_mode) && ::ftruncate(fd, info.st_size) != 0) {
    return SystemError(Step::ReleaseReserve, errno);
  }
  if (durable) {
    // Before the permission bits, since a change of owner clears the set-user-ID bits.
    if (::fchown(fd, static_cast<uid_t>(input.owner), static_cast<gid_t>(input.group)) != 0 &&
        errno != EPERM) {
      return SystemError(Step::SetOutputOwner, errno);
    }
    if (::fchmod(fd, static_cast<mode_t>(input.mode & 07777)) != 0) {
      return SystemError(Step::SetOutputMode, errno);
    }
    if (::fsync(fd) != 0) return SystemError(Step::SyncOutput, errno);
  }
  if (::close(fd) != 0) return SystemError(Step::CloseOutput, errno);
  return Status::Ok();
}

Status RenameOver(const std::string& temporary, const std::string& target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return SystemError(Step::ReplaceInput, errno);
  }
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
