#include "line_io.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
  if ((e == ENOENT || e == ENOTDIR) && failure.step == Step::CreateOutput) {
    return "Invalid filename";
  }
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

// The stop bytes (LF, CR, 0x1A) of a block are marked in a bitmap, a bit a byte, 64 to a word.
// The SIMD versions do whole groups of 64 bytes and return how many they did.
#if defined(__x86_64__)
__attribute__((target("avx2"))) inline uint64_t StopMaskAvx2(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hits =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))),
                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\x1a')));
  return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
}

__attribute__((target("avx2"))) size_t MarkStopsAvx2(const char* bytes, size_t size,
                                                     uint64_t* bits) {
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    bits[i / 64] = StopMaskAvx2(bytes + i) | StopMaskAvx2(bytes + i + 32) << 32;
  }
  return i;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

#if defined(__SSE2__)
inline uint64_t StopMaskSse2(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hits = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
      _mm_cmpeq_epi8(v, _mm_set1_epi8('\x1a')));
  return static_cast<uint16_t>(_mm_movemask_epi8(hits));
}

size_t MarkStopsSse2(const char* bytes, size_t size, uint64_t* bits) {
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    bits[i / 64] = StopMaskSse2(bytes + i) | StopMaskSse2(bytes + i + 16) << 16 |
                   StopMaskSse2(bytes + i + 32) << 32 | StopMaskSse2(bytes + i + 48) << 48;
  }
  return i;
}
#endif

// Marks each LF, CR and 0x1A of bytes [0, size) in `bits`.
void MarkStops(const char* bytes, size_t size, uint64_t* bits) {
  size_t i = 0;
#if defined(__x86_64__)
  if (kHaveAvx2) i = MarkStopsAvx2(bytes, size, bits);
#endif
#if defined(__SSE2__)
  if (i == 0) i = MarkStopsSse2(bytes, size, bits);
#endif
  for (; i < size; i += 64) {
    uint64_t word = 0;
    for (size_t j = 0; j < 64 && i + j < size; ++j) {
      const char c = bytes[i + j];
      if (c == '\n' || c == '\r' || c == '\x1a') word |= uint64_t{1} << j;
    }
    bits[i / 64] = word;
  }
}

constexpr size_t kPage = 4096;

}  // namespace

LineReader::LineReader(int fd, size_t block_size)
    : fd_(fd),
      block_size_(block_size),
      block_(static_cast<char*>(
          std::aligned_alloc(kPage, (block_size + kCopyStep + kPage - 1) / kPage * kPage))),
      stops_(block_size / 64 + 1) {
  if (block_ == nullptr) throw std::bad_alloc();  // as a vector or new would
}

LineReader::~LineReader() {
  if (line_ != nullptr) ::munmap(line_, line_capacity_);
}

bool LineReader::Reserve(size_t capacity) {
  if (capacity <= line_capacity_) return true;
  // Grow by half again at least, in whole pages; mremap moves the pages instead of copying them.
  size_t grown = std::max(capacity, line_capacity_ + line_capacity_ / 2);
  grown = std::max<size_t>((grown + kPage - 1) / kPage * kPage, 16 * kPage);
  void* moved = line_ == nullptr ? ::mmap(nullptr, grown, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                 : ::mremap(line_, line_capacity_, grown, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) {
    status_ = Status::Failed(Step::ReadInput, errno);
    return false;
  }
  line_ = static_cast<char*>(moved);
  line_capacity_ = grown;
  return true;
}

bool LineReader::Append(const char* bytes, size_t count) {
  if (count == 0) return true;  // nothing to copy, and the buffer may not exist yet
  if (!Reserve(line_size_ + count)) return false;
  std::memcpy(line_ + line_size_, bytes, count);
  line_size_ += count;
  return true;
}

bool LineReader::Refill() {
  if (at_end_ || !status_.ok()) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, block_.get(), block_size_);
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(n);
      known_stop_from_ = SIZE_MAX;
      // Every line end of the block is found in one pass over it.
      MarkStops(block_.get(), end_, stops_.data());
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

LineReader::Result LineReader::ReadLineSlowly(std::string_view& line) {
  line_size_ = 0;
  bool started = false;  // a byte of this line, a dropped CR included, has been consumed
  while (begin_ != end_ || Refill()) {
    const char* base = block_.get();
    const char* from = base + begin_;
    const char* stop = base + NextStop(begin_);
    const size_t length = static_cast<size_t>(stop - from);
    if (stop == base + end_) {  // the line goes on in the next block
      if (!Append(from, length)) return Result::Failed;
      started = true;
      begin_ = end_;
      continue;
    }
    const size_t next = static_cast<size_t>(stop - base) + 1;
    if (*stop == '\x1a') {  // the end of the input, wherever it stands
      if (!Append(from, length)) return Result::Failed;
      started = started || length > 0;
      at_end_ = true;
      begin_ = end_ = 0;
      break;
    }
    // A line that lies whole in the block, ended by LF or CR LF, is handed out without a copy.
    const bool crlf = *stop == '\r' && next < end_ && base[next] == '\n';
    if (*stop == '\n' || crlf) {
      begin_ = crlf ? next + 1 : next;
      if (line_size_ == 0) {
        line = std::string_view(from, length);
      } else {
        if (!Append(from, length)) return Result::Failed;
        line = BufferedLine();
      }
      return Result::Line;
    }
    // A CR that does not end the line: drop it and go on.
    if (!Append(from, length)) return Result::Failed;
    started = true;
    begin_ = next;
  }
  if (!status_.ok()) return Result::Failed;
  if (!started) return Result::End;
  line = BufferedLine();
  return Result::Line;
}

bool LineReader::EditLine(const Splice& splice, std::string_view& line) {
  const size_t tail = line.size() - splice.end;
  const size_t size = splice.begin + splice.text.size() + tail;
  const bool in_buffer = line.data() == line_;  // before Reserve, which may move the buffer
  if (!Reserve(std::max<size_t>(size, 1))) return false;
  if (!in_buffer) {
    // A line that lay in the block: gather the result in the line buffer.
    std::memcpy(line_, line.data(), splice.begin);
    std::memcpy(line_ + splice.begin, splice.text.data(), splice.text.size());
    std::memcpy(line_ + splice.begin + splice.text.size(), line.data() + splice.end, tail);
  } else {
    // Already in the line buffer: move the tail and write the text in place.
    std::memmove(line_ + splice.begin + splice.text.size(), line_ + splice.end, tail);
    std::memcpy(line_ + splice.begin, splice.text.data(), splice.text.size());
  }
  line_size_ = size;
  line = BufferedLine();
  return true;
}

namespace {

// Copies `count` bytes in whole steps of kCopyStep: it may read and write up to kCopyStep - 1
// bytes past the end of either side. A fixed-size memcpy compiles to a few vector moves, where a
// call to memcpy for a line of a few dozen bytes costs more than the copy.
inline void CopyInSteps(char* to, const char* from, size_t count) {
  for (size_t i = 0; i < count; i += kCopyStep) std::memcpy(to + i, from + i, kCopyStep);
}

}  // namespace

Status LineReader::CopyLinesBefore(const char* mark, LineWriter& writer) {
  // The writes into the writer's buffer could change the reader's members as far as the compiler
  // knows, so the loop keeps its own copies of them.
  const char* base = block_.get();
  const uint64_t* stops = stops_.data();
  const size_t end = end_;
  const size_t limit = static_cast<size_t>(mark - base);
  size_t begin = begin_;
  // Lines go straight into the writer's buffer; bytes that do not fit in what is left of it go
  // through the writer's own calls, which fill the buffer and write it out.
  char* out = writer.Free();
  char* out_end = writer.FreeEnd();
  // Lines that already end in CR LF are output as they stand, so they are not copied one by one:
  // the bytes from `pending` to the current line wait and go out with the next copy.
  const char* pending = base + begin;
  Status status;
  while (begin < end) {
    const size_t stop = NextStop(stops, end, begin);
    if (stop > limit || stop == end) {
      known_stop_from_ = begin;
      known_stop_ = stop;
      break;
    }
    if (base[stop] == '\r' && stop + 1 < end && base[stop + 1] == '\n') {
      begin = stop + 2;
      continue;
    }
    if (base[stop] != '\n') break;  // a lone CR or 0x1A: ReadLine deals with it
    // The waiting lines and this one, which gets CR LF in place of its LF.
    const size_t length = static_cast<size_t>(base + stop - pending);
    if (length + 2 <= static_cast<size_t>(out_end - out)) {
      CopyInSteps(out, pending, length);
      out[length] = '\r';
      out[length + 1] = '\n';
      out += length + 2;
    } else {
      status = writer.Fill(out);
      if (status.ok()) status = writer.WriteLine(std::string_view(pending, length));
      if (!status.ok()) break;
      out = writer.Free();
      out_end = writer.FreeEnd();
    }
    begin = stop + 1;
    pending = base + begin;
  }
  begin_ = begin;
  if (!status.ok()) return status;
  const size_t waiting = static_cast<size_t>(base + begin - pending);
  if (waiting <= static_cast<size_t>(out_end - out)) {
    if (waiting != 0) std::memcpy(out, pending, waiting);
    return writer.Fill(out + waiting);
  }
  status = writer.Fill(out);
  return status.ok() ? writer.WriteText(std::string_view(pending, waiting)) : status;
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
    : fd_(fd),
      capacity_(capacity),
      flush_each_line_(flush_each_line),
      write_step_(write_step),
      buffer_(new char[capacity + kCopyStep]) {}

Status LineWriter::WriteOut(std::string_view bytes) {
  if (status_.ok()) status_ = WriteAll(fd_, bytes, write_step_);
  return status_;
}

// Fills the buffer and writes it each time it is full, so the stream goes out in whole blocks of
// `capacity_` bytes; a run of bytes that spans whole blocks is written without the copy.
Status LineWriter::Append(std::string_view bytes) {
  while (status_.ok() && !bytes.empty()) {
    if (used_ == 0 && bytes.size() >= capacity_) {
      const size_t whole = bytes.size() - bytes.size() % capacity_;
      WriteOut(bytes.substr(0, whole));
      bytes.remove_prefix(whole);
      continue;
    }
    const size_t take = std::min(capacity_ - used_, bytes.size());
    std::memcpy(buffer_.get() + used_, bytes.data(), take);
    used_ += take;
    bytes.remove_prefix(take);
    if (used_ == capacity_) Flush();
  }
  return status_;
}

Status LineWriter::WriteLineSlowly(std::string_view line) {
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
  if (used_ != 0) {
    WriteOut(std::string_view(buffer_.get(), used_));
    used_ = 0;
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
  // Devices and pipes (such as /dev/full) cannot be truncated and need not be. An empty file is
  // left alone: on ext4 a truncation, even of nothing, makes the close write the whole result
  // back to disk before it returns (its guard for files replaced by truncating them), which
  // costs a new output as much again as the whole pass.
  if (S_ISREG(info.st_mode) && info.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    return Status::Failed(Step::TruncateOutput, errno);
  }
  // The result is about as long as the input. Reserving that much at once spares the file system
  // from finding room for each page as it is written, which on ext4 took about 15% off a whole
  // run. The size stays 0, and FinishOutput gives back what the result does not use. It is a
  // hint: where the file system cannot reserve (no room, no support), the writes find room as
  // they go and report a real shortage themselves.
  if (S_ISREG(info.st_mode) && input.st_size > 0) {
    ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, input.st_size);
  }
  return Status::Ok();
}

Status CloseInput(int fd) {
  if (::close(fd) != 0) return Status::Failed(Step::CloseInput, errno);
  return Status::Ok();
}

Status FinishOutput(LineWriter& writer, int fd, bool durable, mode_t mode) {
  if (Status s = writer.Flush(); !s.ok()) return s;
  // A truncation to the file's own size gives back the space reserved past its end.
  struct stat info;
  if (::fstat(fd, &info) != 0) return Status::Failed(Step::InspectOutput, errno);
  if (S_ISREG(info.st_mode) && ::ftruncate(fd, info.st_size) != 0) {
    return Status::Failed(Step::ReleaseReserve, errno);
  }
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
