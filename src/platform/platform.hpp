// Every system call the tool makes, behind one narrow interface: the process, the console, the
// file operations of a run and the pages of the reader's long-line buffer. One file per
// platform implements it (platform_posix.cpp, platform_windows.cpp); it never knows about lines,
// guides or compression. Each failure comes back as a Status already classified for the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/status.hpp"

// An open file: a descriptor on Linux, a HANDLE on Windows.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// A file as the run opened it for reading. Its identity is kept to refuse it as the output under
// any other name, its size to reserve room for the result, its attributes for an in-place result.
struct OpenedFile {
  FileHandle handle = kNoFile;
  uint64_t size = 0;
  uint64_t device = 0, inode = 0;
  uint32_t mode = 0, owner = 0, group = 0;
  bool regular = false;  // a file on a disk, which may be read at any offset (ReadBytesAt)
};

// The Status of `step` failing with the system's error code `error`, in the class of the
// report's messages that the code stands for on this platform.
Status SystemError(Step step, int error);

// A conversion of text from one character encoding to another, by the system's own tables
// (iconv on Linux, the code pages on Windows).
class Recoder {
 public:
  virtual ~Recoder() = default;
  // Converts the whole characters at the start of `in`, appended to `out`; `used` is the bytes
  // taken. A character `to` lacks is written as a character reference ("&#N;"), bytes `from`
  // cannot read as "&#65533;" (the replacement character). Unless `final`, a character cut off
  // at the end of `in` waits for the bytes after it.
  virtual void Convert(std::string_view in, bool final, size_t& used, std::string& out) = 0;
};
// Null when the system cannot convert between the two encodings, named as XML names them
// ("ISO-8859-1", "windows-1252", "UTF-8").
std::unique_ptr<Recoder> OpenRecoder(const std::string& from, const std::string& to);

// The system's words for its error code `error`, lower-cased at the start and without a full
// stop ("no space left on device"); empty when it has none.
std::string ErrorText(int error);

// Whether `failure` is a write to a pipe (the console, or a guide sent to standard output) whose
// reader has gone away, as `tunemender … | head` leaves it: an end Unix tools take quietly.
bool IsReaderGone(const Status& failure);

// Sets the process up for the run: a reader of the console that goes away makes a failed
// console write, not a silent death, and no system dialog ever waits for a user. An interrupt
// (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break, closing the console) removes the
// temporary file the run holds, if any, and ends the process with status 128 + the signal.
// Memory the run frees is kept for what it allocates next, not given back to the system at once.
void PrepareProcess();

// The executable's own file name, without its folder, as the failure report names it.
std::string ModuleName(const char* argv0);

// True where the system hands the command line over as one string (Windows), which is then in
// `line`; elsewhere the arguments arrive as a list.
bool CommandLineAsOneString(std::string& line);

// True where paths are opened as the user typed them (Linux); false where they are opened as
// the summary shows them, lower-cased (Windows, whose file names ignore letter case).
bool OpensPathsAsTyped();

// `text` in the code page of the console standard error goes to, where that differs.
std::string ForConsole(const std::string& text);

FileHandle StandardInput();
FileHandle StandardOutput();
FileHandle StandardError();

// Standard input as an opened file, for a guide read from a pipe: its identity and, where it
// is a file, its size.
Status InspectStandardInput(OpenedFile& file);

// True when `path` names the file standard output writes to (a redirection to that file, or a
// name such as /dev/stdout).
bool IsStandardOutput(const std::string& path);

// Fails with ConsoleCheck when standard output is not open, before any file can take its place.
Status CheckConsole();

// True when `file` is a terminal, whose lines should go out as soon as they are complete.
bool IsTerminal(FileHandle file);

// How many processors this process may run on (its affinity), at least 1.
int UsableProcessors();

// Called first by every worker thread the tool starts: the interrupt signals go to the run's
// own thread only, so that the moments it keeps them out (while a result takes its place) hold
// for the whole process. Nothing to do on Windows, whose console events have threads of their
// own.
void KeepSignalsFromThisThread();

// Reads at most `capacity` bytes; `got` is 0 at the end of the input. A broken pipe counts as
// the end; every other error fails with `step`, never taken for the end.
Status ReadBytes(FileHandle file, char* buffer, size_t capacity, size_t& got, Step step);

// Reads at most `capacity` bytes from `offset` of a regular file, from any thread and beside
// others doing the same; `got` is 0 at or past the end. Fails with `step`.
Status ReadBytesAt(FileHandle file, uint64_t offset, char* buffer, size_t capacity, size_t& got,
                   Step step);

// Writes all of `bytes`, or fails with `step` and the error of the failing write.
Status WriteBytes(FileHandle file, std::string_view bytes, Step step);

// Writes all of `parts`, one after the other, as WriteBytes would write them joined: in as few
// system calls as the platform takes (one, where it gathers them).
Status WriteGathered(FileHandle file, std::span<const std::string_view> parts, Step step);

// True when `path` names an existing entry that is not a directory.
bool IsExistingFile(const std::string& path);

// True when both paths name the same existing entry.
bool IsSameFile(const std::string& a, const std::string& b);

// The temporary path of an in-place run: the extension (from the last dot after the last path
// separator) replaced by ".~tm", or ".~tm" appended when there is none.
std::string TemporaryPath(std::string_view path);

// Opens a file for reading and reads its size, identity and attributes; a failure to open is
// `open`, one to read its status `inspect`.
Status OpenToRead(const std::string& path, Step open, Step inspect, OpenedFile& file);

// What stands at a path, symbolic links followed: nothing, a regular file, or anything else (a
// folder, a pipe, a device, a console).
enum class PathKind { Missing, File, Other };
PathKind KindOf(const std::string& path);

// The path of the file that `path` names through symbolic links; `path` itself where it is no
// link (or a dangling one), and everywhere on Windows.
std::string ResolveLinks(const std::string& path);

// Fails as creating the output would (CreateOutput, access denied) when the process may not
// write the existing file at `path`: a read-only output is not replaced behind its back.
Status MayWrite(const std::string& path);

// What a finished output gets just before it takes its place: its permission bits and, where
// `set_owner` (and the process may give them), its owner and group.
struct FileAttributes {
  uint32_t mode = 0;
  bool set_owner = false;
  uint32_t owner = 0, group = 0;
};

// The attributes of the existing file at `path`, or those a new file gets (the usual mode under
// the process's umask, its own owner) where there is none.
FileAttributes AttributesFor(const std::string& path);

// The attributes of the open input, for an in-place result.
FileAttributes AttributesOf(const OpenedFile& file);

// Opens an output that is not a regular file (a pipe, a device, a console) for writing as it
// is. Fails with OutputIsInput, touching nothing, when it is the very file open as input.
Status CreateOutput(const std::string& path, const OpenedFile& input, FileHandle& output);

// How an attempt to take the temporary path ended, when it did not fail.
enum class Temporary {
  Created,   // a fresh file, created by this run, that no other run can take
  InUse,     // another run holds the file there: this one must not write
  InTheWay,  // a symbolic link, a folder or another kind of entry: left alone
};

// Creates the temporary file at `path` fresh and exclusively, with no permission for group or
// others, never opening an existing file for writing nor following a link there, and reserves
// room for a result as long as the input, unless the file system is in memory. A regular file found
// there that no running tool holds is the leftover of a killed run and is replaced. Fails with
// OutputIsInput when the file there is the input. From Created until RemoveTemporary or RenameOver,
// an interrupt removes it, and `lock` (a handle of its own, or kNoFile) keeps other runs off it.
Status CreateTemporary(const std::string& path, const OpenedFile& input, FileHandle& output,
                       FileHandle& lock, Temporary& result);

// Reserves room for `length` more bytes of a temporary file from `offset` on, as CreateTemporary
// does for the first ones, for a result that grows past the input's length. A hint: nothing is
// reported, and where the file system cannot reserve, the writes find room as they go.
void ReserveRoom(FileHandle file, uint64_t offset, uint64_t length);

// Removes the temporary file and closes its handles (those still open), after a failure; a
// failure here is not reported over the one that led here.
void RemoveTemporary(const std::string& path, FileHandle output, FileHandle lock);

Status CloseFile(FileHandle file, Step step);

// Gives back the room reserved past the end of a regular file and closes it. A temporary file
// first gets `attributes` (the owner where the process may give it: an ordinary user may not,
// and that is no failure), and with `durable` is synced to disk, ready for the rename.
Status CommitOutput(FileHandle output, bool temporary, bool durable,
                    const FileAttributes& attributes);

// Moves the committed temporary file over `target` in one atomic step; with `durable`, the
// folder is synced after it, so that no power cut can undo a replacement that was reported.
// Then the temporary file's `lock` is let go.
Status RenameOver(const std::string& temporary, const std::string& target, bool durable,
                  FileHandle lock);

// Makes `pages` (null, or `capacity` bytes from an earlier call) hold at least `wanted` bytes,
// keeping its contents; the pages move rather than being copied where the system can. Returns
// 0, or the system's error with `pages` and `capacity` unchanged.
int ResizePages(char*& pages, size_t& capacity, size_t wanted);
void FreePages(char* pages, size_t capacity);
