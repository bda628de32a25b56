// Every system call the tool makes, behind one narrow interface: the process, the console, the
// file operations of a run and the pages of the reader's long-line buffer. One file per
// platform implements it (platform_posix.cpp, platform_windows.cpp); it never knows about lines,
// guides or compression. Each failure comes back as a Status already classified for the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "status.hpp"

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
};

// The Status of `step` failing with the system's error code `error`, in the class of the
// report's messages that the code stands for on this platform.
Status SystemError(Step step, int error);

// Sets the process up for the run: a reader of the console that goes away makes a failed
// console write, not a silent death, and no system dialog ever waits for a user.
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

FileHandle StandardOutput();
FileHandle StandardError();

// Fails with ConsoleCheck when standard output is not open, before any file can take its place.
Status CheckConsole();

// True when `file` is a terminal, whose lines should go out as soon as they are complete.
bool IsTerminal(FileHandle file);

// Reads at most `capacity` bytes; `got` is 0 at the end of the input. A broken pipe counts as
// the end; every other error fails with `step`, never taken for the end.
Status ReadBytes(FileHandle file, char* buffer, size_t capacity, size_t& got, Step step);

// Writes all of `bytes`, or fails with `step` and the error of the failing write.
Status WriteBytes(FileHandle file, std::string_view bytes, Step step);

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

// Opens or creates the output for writing, empties it and reserves room for a result as long as
// the input. Fails with OutputIsInput, touching nothing, when the path names the very file open
// as input, under any spelling or link.
Status CreateOutput(const std::string& path, const OpenedFile& input, FileHandle& output);

Status CloseFile(FileHandle file, Step step);

// Gives back the room reserved past the end of a regular file and closes it. With `durable` (an
// in-place result), the file first gets the input's owner and group where the process may give
// them (an ordinary user may not: that is no failure), then the input's permission bits, and is
// synced to disk, so that it can replace the input.
Status CommitOutput(FileHandle output, bool durable, const OpenedFile& input);

// Moves the committed temporary file over `target` in one atomic step.
Status RenameOver(const std::string& temporary, const std::string& target);

// Makes `pages` (null, or `capacity` bytes from an earlier call) hold at least `wanted` bytes,
// keeping its contents; the pages move rather than being copied where the system can. Returns
// 0, or the system's error with `pages` and `capacity` unchanged.
int ResizePages(char*& pages, size_t& capacity, size_t wanted);
void FreePages(char* pages, size_t capacity);
