// The file and console layer: the line reader and writer, the file operations of a run, and the
// failure value they return, carried up to the one place that prints the failure report.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Each file or console operation that can fail. The value is the fixed code the failure report
// prints as eight hexadecimal digits, so a report reads the same on every run and every build.
enum class Step : uint32_t {
  None = 0,
  ConsoleCheck = 0x10,  // standard output is not open at all
  ConsoleWrite = 0x11,
  OpenInput = 0x20,
  InspectInput = 0x21,
  CreateOutput = 0x30,
  OutputIsInput = 0x31,  // the output path names the file open as input
  InspectOutput = 0x32,
  TruncateOutput = 0x33,
  ReadInput = 0x40,
  WriteOutput = 0x50,
  CloseInput = 0x60,
  SetOutputMode = 0x70,
  SyncOutput = 0x71,
  CloseOutput = 0x72,
  ReplaceInput = 0x73,
  ReleaseReserve = 0x74,  // giving back the space reserved for the output that it did not use
};

// The result of a file or console operation: ok, or the step that failed with its errno.
struct Status {
  Step step = Step::None;
  int error = 0;

  bool ok() const { return step == Step::None; }
  static Status Ok() { return {}; }
  static Status Failed(Step step, int error) { return {step, error}; }
};

// The failure report as the tool prints it on standard error: the fixed kind word, `module`
// (the executable's file name), the step's code and the message with its full stop, CR LF ends.
std::string FailureReport(Status failure, std::string_view module);

// The message of the report, without its full stop: "File not found", "Invalid filename",
// "Too many open files", "File access denied" or "I/O error N".
std::string FailureMessage(Status failure);

// A change to one line: the bytes [begin, end) give way to `text`.
struct Splice {
  size_t begin = 0;
  size_t end = 0;
  std::string_view text;
};

class LineWriter;

// Lines are copied in whole steps of this many bytes: the reader's block and the writer's buffer
// each have this much room past their end, which such a copy may read or overwrite.
constexpr size_t kCopyStep = 32;

// Hands out the lines of a file one at a time, reading it in large blocks.
//
// A line ends at LF, which is not part of it. CR is never part of a line, wherever it stands.
// Bytes after the last LF form one more line if there is at least one (a lone CR counts). The
// first 0x1A ends the input: bytes before it on its line form the last line. Every other byte
// passes unchanged; lines have no length limit.
//
// A line that lies whole in the block is handed out without a copy. A longer one is gathered in
// a buffer that grows by moving pages (mremap), never by copying them, so a guide written as one
// line of N bytes costs about N bytes of memory.
class LineReader {
 public:
  enum class Result { Line, End, Failed };

  // A 256 KiB block still lies in the processor's cache between the kernel's copy and the scan,
  // and takes a quarter of the reads of a 64 KiB one.
  explicit LineReader(int fd, size_t block_size = 256 * 1024);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads the next line into `line`, which stays valid until the next call. On Failed, status()
  // tells why; a read error is never taken for the end of the input.
  Result ReadLine(std::string_view& line) {
    // The common case: the line lies whole in the block, ended by LF or CR LF.
    if (begin_ < end_) {
      const size_t stop = known_stop_from_ == begin_ ? known_stop_ : NextStop(begin_);
      const char* base = block_.get();
      const bool crlf = stop + 1 < end_ && base[stop] == '\r' && base[stop + 1] == '\n';
      if ((stop < end_ && base[stop] == '\n') || crlf) {
        line = std::string_view(base + begin_, stop - begin_);
        begin_ = stop + (crlf ? 2 : 1);
        line_size_ = 0;
        return Result::Line;
      }
    }
    return ReadLineSlowly(line);
  }

  // Applies `splice` to the line last read, in the reader's own buffer, and points `line` at the
  // result, valid until the next ReadLine. Fails only when memory runs out.
  bool EditLine(const Splice& splice, std::string_view& line);

  Status status() const { return status_; }

  // The bytes of the current block not handed out yet, for a caller that searches ahead.
  std::string_view Unread() const { return std::string_view(block_.get() + begin_, end_ - begin_); }

  // Writes the lines that follow to `writer`, each ended by CR LF, for as long as a line lies
  // whole in Unread() and ends before `mark` (a position in it): a caller that knows that no
  // line before `mark` can change passes them through in one loop. Stops at the first other
  // line, which ReadLine then hands out: one that reaches `mark`, holds a lone CR or 0x1A, or
  // goes on in the next block.
  Status CopyLinesBefore(const char* mark, LineWriter& writer);

 private:
  Result ReadLineSlowly(std::string_view& line);
  // The line gathered in the buffer; never a null view, even before the buffer exists.
  std::string_view BufferedLine() const {
    return line_size_ == 0 ? std::string_view("", 0) : std::string_view(line_, line_size_);
  }
  bool Refill();  // false at the end of the input or on a failure

  // The index of the first LF, CR or 0x1A at or after `from` in the block, or end_.
  size_t NextStop(size_t from) const { return NextStop(stops_.data(), end_, from); }
  static size_t NextStop(const uint64_t* stops, size_t end, size_t from) {
    size_t word = from / 64;
    uint64_t bits = stops[word] & (~uint64_t{0} << (from % 64));
    while (bits == 0) {
      if (++word * 64 >= end) return end;
      bits = stops[word];
    }
    return word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
  }
  bool Append(const char* bytes, size_t count);
  bool Reserve(size_t capacity);

  int fd_;
  size_t block_size_;
  // block_size_ bytes and kCopyStep more, starting on a page: the kernel's copy into a buffer
  // that starts 16 bytes into a cache line, as one from the heap may, was measured three times
  // slower on this tool's test machine.
  struct FreeBlock {
    void operator()(char* block) const { std::free(block); }
  };
  std::unique_ptr<char, FreeBlock> block_;
  size_t begin_ = 0;  // unread bytes of the block are [begin_, end_)
  size_t end_ = 0;
  std::vector<uint64_t> stops_;  // a bit for each LF, CR and 0x1A of the block
  // The next stop after known_stop_from_, as CopyLinesBefore last found it, so that ReadLine need
  // not look for it again.
  size_t known_stop_from_ = SIZE_MAX;
  size_t known_stop_ = 0;
  bool at_end_ = false;  // end of file, or a 0x1A was seen
  // The line being gathered or edited: an anonymous mapping of line_capacity_ bytes.
  char* line_ = nullptr;
  size_t line_size_ = 0;
  size_t line_capacity_ = 0;
  Status status_;
};

// Writes lines, each followed by CR LF, through a buffer of `capacity` bytes that goes out as one
// write each time it fills. With `flush_each_line`, every complete line goes out at once (for a
// terminal). The writer does not own the descriptor.
class LineWriter {
 public:
  LineWriter(int fd, size_t capacity, bool flush_each_line, Step write_step);

  // After a failure every call fails again without writing anything.
  Status WriteLine(std::string_view line) {
    // The common case: the line and its CR LF fit in the buffer.
    if (line.size() + 2 <= capacity_ - used_ && !flush_each_line_) {
      std::memcpy(buffer_.get() + used_, line.data(), line.size());
      used_ += line.size();
      buffer_[used_++] = '\r';
      buffer_[used_++] = '\n';
      if (used_ == capacity_) return Flush();
      return status_;
    }
    return WriteLineSlowly(line);
  }
  Status WriteText(std::string_view text);  // text that already holds its CR LF ends
  Status Flush();

  // For a caller that copies lines in itself: the free part of the buffer is [Free(), FreeEnd()),
  // and it may be overwritten up to kCopyStep bytes past FreeEnd(); Fill(to) keeps the bytes
  // before `to`. There is no free part after a failure or when each line is flushed.
  char* Free() const { return buffer_.get() + used_; }
  char* FreeEnd() const {
    return flush_each_line_ || !status_.ok() ? Free() : buffer_.get() + capacity_;
  }
  Status Fill(const char* to) {
    used_ = static_cast<size_t>(to - buffer_.get());
    return used_ == capacity_ ? Flush() : status_;
  }

 private:
  Status WriteLineSlowly(std::string_view line);
  Status Append(std::string_view bytes);
  Status WriteOut(std::string_view bytes);

  int fd_;
  size_t capacity_;
  bool flush_each_line_;
  Step write_step_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  Status status_;
};

// Writes all of `bytes` to `fd`, or fails with the errno of the failing write.
Status WriteAll(int fd, std::string_view bytes, Step step);

// Fails with ConsoleCheck when descriptor 1 is not open, before any file can take its number.
Status CheckConsole();

// True when `path` names an existing entry that is not a directory.
bool IsExistingFile(const std::string& path);

// True when both paths name the same existing entry (same device and inode).
bool IsSameFile(const std::string& a, const std::string& b);

// The temporary path of an in-place run: the extension (from the last dot after the last '/')
// replaced by ".~tm", or ".~tm" appended when there is none.
std::string TemporaryPath(std::string_view path);

// Opens the input for reading and reads its metadata.
Status OpenInput(const std::string& path, int& fd, struct stat& info);

// Opens or creates the output for writing, empties it and reserves room for a result as long as
// the input. Fails with OutputIsInput, touching nothing, when the path names the very file open
// as input, under any spelling or link.
Status CreateOutput(const std::string& path, const struct stat& input, int& fd);

Status CloseInput(int fd);

// Writes out what `writer` holds, gives back the room reserved past the end of a regular file and
// closes `fd`. With `durable` (an in-place run), the file first gets the permission bits `mode`
// and is synced to disk, so that it can replace the input.
Status FinishOutput(LineWriter& writer, int fd, bool durable, mode_t mode);

// Moves the finished temporary file over the input in one atomic rename.
Status ReplaceInput(const std::string& temporary, const std::string& input);
