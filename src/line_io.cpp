#include "line_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

std::string FailureMessage(Status failure) {
  const int e = failure.error;
  switch (failure.step) {
    case Step::OutputIsInput:
      return "I/O error 32";  // the sharing violation of a file that is already open
    case Step::ConsoleCheck:
      return "I/O error 105";
    default:
      break;
  }
  if (e == ENOENT && failure.step == Step::OpenInput) return "File not found";
  if ((e == ENOENT || e == ENOTDIR) && failure.step == Step::CreateOutput)
    return "Invalid filename";
  if (e == EMFILE || e == ENFILE) return "Too many open files";
  if (e == EACCES || e == EPERM || e == EISDIR || e == EROFS || e == ETXTBSY) {
    return "File access denied";
  }
  return "I/O error " + std::to_string(e);
}

std::string FailureReport(Status failure, std::string_view module) {
  char code[16];
  std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(failure.step));
  const std::string message = FailureMessage(failure);
  const char* stop = message.ends_with('.') ? "" : ".";
  return "Exception IOError in module " + std::string(module) + " at " + code + ".\r\n" + message +
         stop + "\r\n\r\n";
}

namespace {

// The first LF, CR or 0x1A in [p, end), or end.
const char* FindLineStop(const char* p, const char* end) {
  for (; p != end; ++p) {
    const char c = *p;
    if (c == '\n' || c == '\r' || c == '\x1a') return p;
  }
  return end;
}

}  // namespace

LineReader::LineReader(int fd, size_t block_size) : fd_(fd), block_(block_size) {}

bool LineReader::Refill() {
  if (at_end_ || !status_.ok()) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n == 0 || errno == EPIPE) {  // a broken pipe counts as the end of the input
      at_end_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    status_ = Status::Failed(Step::ReadInput, errno);
    return false;
  }
}

LineReader::Result LineReader::ReadLine(std::string_view& line) {
  line_.clear();
  bool started = false;  // a byte of this line, a dropped CR included, has been consumed
  while (begin_ != end_ || Refill()) {
    const char* base = block_.data();
    const char* from = base + begin_;
    const char* stop = FindLineStop(from, base + end_);
    const size_t length = static_cast<size_t>(stop - from);
    if (stop == base + end_) {  // the line goes on in the next block
      line_.append(from, length);
      started = true;
      begin_ = end_;
      continue;
    }
    const size_t next = static_cast<size_t>(stop - base) + 1;
    if (*stop == '\x1a') {  // the end of the input, wherever it stands
      line_.append(from, length);
      started = started || length > 0;
      at_end_ = true;
      begin_ = end_ = 0;
      break;
    }
    // A line that lies whole in the block, ended by LF or CR LF, is handed out without a copy.
    const bool crlf = *stop == '\r' && next < end_ && base[next] == '\n';
    if (*stop == '\n' || crlf) {
      begin_ = crlf ? next + 1 : next;
      if (line_.empty()) {
        line = std::string_view(from, length);
      } else {
        line_.append(from, length);
        line = line_;
      }
      return Result::Line;
    }
    // A CR that does not end the line: drop it and go on.
    line_.append(from, length);
    started = true;
    begin_ = next;
  }
  if (!status_.ok()) return Result::Failed;
  if (!started) return Result::End;
  line = line_;
  return Result::Line;
}

Status WriteAll(int fd, std::string_view bytes, Step step) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::Failed(step, errno);
    if (n == 0) return Status::Failed(step, EIO);  // no progress: never spin on it
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Status::Ok();
}

LineWriter::LineWriter(int fd, size_t capacity, bool flush_each_line, Step write_step)
    : fd_(fd), capacity_(capacity), flush_each_line_(flush_each_line), write_step_(write_step) {
  buffer_.reserve(capacity_);
}

Status LineWriter::WriteOut(std::string_view bytes) {
  if (status_.ok()) status_ = WriteAll(fd_, bytes, write_step_);
  return status_;
}

// Fills the buffer and writes it each time it is full, so the stream goes out in whole blocks of
// `capacity_` bytes; a run of bytes that spans whole blocks is written without the copy.
Status LineWriter::Append(std::string_view bytes) {
  while (status_.ok() && !bytes.empty()) {
    if (buffer_.empty() && bytes.size() >= capacity_) {
      const size_t whole = bytes.size() - bytes.size() % capacity_;
      WriteOut(bytes.substr(0, whole));
      bytes.remove_prefix(whole);
      continue;
    }
    const size_t take = std::min(capacity_ - buffer_.size(), bytes.size());
    buffer_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (buffer_.size() == capacity_) {
      WriteOut(buffer_);
      buffer_.clear();
    }
  }
  return status_;
}

Status LineWriter::WriteLine(std::string_view line) {
  Append(line);
  Append("\r\n");
  return flush_each_line_ ? Flush() : status_;
}

Status LineWriter::WriteText(std::string_view text) {
  if (!flush_each_line_) return Append(text);
  // On a terminal each line goes out as soon as it is complete.
  for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    Append(text.substr(0, end + 1));
    Flush();
    text.remove_prefix(end + 1);
  }
  return Append(text);
}

Status LineWriter::Flush() {
  if (!buffer_.empty()) {
    WriteOut(buffer_);
    buffer_.clear();
  }
  return status_;
}

Status CheckConsole() {
  if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) return Status::Failed(Step::ConsoleCheck, errno);
  return Status::Ok();
}

bool IsExistingFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

namespace {

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat info_a, info_b;
  return ::stat(a.c_str(), &info_a) == 0 && ::stat(b.c_str(), &info_b) == 0 &&
         SameEntry(info_a, info_b);
}

std::string TemporaryPath(std::string_view path) {
  const size_t name = path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1;
  const size_t dot = path.rfind('.');
  const size_t keep = (dot != std::string_view::npos && dot >= name) ? dot : path.size();
  return std::string(path.substr(0, keep)) + ".~tm";
}

Status OpenInput(const std::string& path, int& fd, struct stat& info) {
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Failed(Step::OpenInput, errno);
  if (::fstat(fd, &info) != 0) return Status::Failed(Step::InspectInput, errno);
  return Status::Ok();
}

Status CreateOutput(const std::string& path, const struct stat& input, int& fd) {
  // Look before opening, so that a read-only input under another name is refused as the input
  // rather than as a file that cannot be written; then check the descriptor itself, which no
  // rename between the two steps can change.
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && SameEntry(info, input)) {
    return Status::Failed(Step::OutputIsInput, 0);
  }
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Status::Failed(Step::CreateOutput, errno);
  if (::fstat(fd, &info) != 0) return Status::Failed(Step::InspectOutput, errno);
  if (SameEntry(info, input)) return Status::Failed(Step::OutputIsInput, 0);
  // Devices and pipes (such as /dev/full) cannot be truncated and need not be.
  if (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) {
    return Status::Failed(Step::TruncateOutput, errno);
  }
  return Status::Ok();
}

Status CloseInput(int fd) {
  if (::close(fd) != 0) return Status::Failed(Step::CloseInput, errno);
  return Status::Ok();
}

Status FinishOutput(LineWriter& writer, int fd, bool durable, mode_t mode) {
  if (Status s = writer.Flush(); !s.ok()) return s;
  if (durable) {
    if (::fchmod(fd, mode & 07777) != 0) return Status::Failed(Step::SetOutputMode, errno);
    if (::fsync(fd) != 0) return Status::Failed(Step::SyncOutput, errno);
  }
  if (::close(fd) != 0) return Status::Failed(Step::CloseOutput, errno);
  return Status::Ok();
}

Status ReplaceInput(const std::string& temporary, const std::string& input) {
  if (::rename(temporary.c_str(), input.c_str()) != 0) {
    return Status::Failed(Step::ReplaceInput, errno);
  }
  return Status::Ok();
}
