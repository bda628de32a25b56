// The platform layer on Windows: the Win32 API itself (CreateFileA, ReadFile, WriteFile,
// GetLastError), not the C runtime's POSIX emulation, so that the error codes are the system's
// own and files are shared as the tool means: others may read the input and the output while the
// run holds them, and nobody may write either.

#include <windows.h>

#include <cstring>

#include "platform.hpp"

namespace {

HANDLE Handle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}
FileHandle Handle(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

// The longest path the tool takes: the system's classic limit, one byte short of MAX_PATH.
constexpr size_t kLongestPath = 259;

ErrorClass Classify(int error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return ErrorClass::FileNotFound;
    case ERROR_PATH_NOT_FOUND:
      return ErrorClass::PathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return ErrorClass::TooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return ErrorClass::AccessDenied;
    default:
      return ErrorClass::Other;
  }
}

Status Failed(Step step) {
  return SystemError(step, static_cast<int>(::GetLastError()));
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/' || c == ':';
}

}  // namespace

Status SystemError(Step step, int error) {
  return {step, error, Classify(error)};
}

void PrepareProcess() {
  // A missing disk or a failed load reports an error code instead of opening a dialog box that
  // a nightly job would wait on.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::string ModuleName(const char*) {
  char path[MAX_PATH + 1];
  const DWORD size = ::GetModuleFileNameA(nullptr, path, MAX_PATH + 1);
  if (size == 0 || size > MAX_PATH) return "tunemender.exe";
  const std::string_view full(path, size);
  size_t name = 0;
  for (size_t i = 0; i < full.size(); ++i) {
    if (IsSeparator(full[i])) name = i + 1;
  }
  return std::string(full.substr(name));
}

bool CommandLineAsOneString(std::string& line) {
  const char* text = ::GetCommandLineA();
  line = text != nullptr ? text : "";
  return true;
}

bool OpensPathsAsTyped() {
  return false;
}

std::string ForConsole(const std::string& text) {
  // Only a console has a code page of its own; a file or a pipe gets the bytes as they are.
  DWORD mode;
  if (!::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode)) return text;
  const UINT console = ::GetConsoleOutputCP();
  if (console == 0 || console == ::GetACP()) return text;
  const int wide_size =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        wide_size);
  const int size =
      ::WideCharToMultiByte(console, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(console, 0, wide.data(), wide_size, out.data(), size, nullptr, nullptr);
  return out;
}

FileHandle StandardOutput() {
  return Handle(::GetStdHandle(STD_OUTPUT_HANDLE));
}
FileHandle StandardError() {
  return Handle(::GetStdHandle(STD_ERROR_HANDLE));
}

Status CheckConsole() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return Failed(Step::ConsoleCheck);
  return Status::Ok();
}

bool IsTerminal(FileHandle file) {
  DWORD mode;
  return ::GetConsoleMode(Handle(file), &mode) != 0;
}

Status ReadBytes(FileHandle file, char* buffer, size_t capacity, size_t& got, Step step) {
  DWORD read = 0;
  const DWORD wanted = static_cast<DWORD>(capacity < (1u << 30) ? capacity : (1u << 30));
  if (!::ReadFile(Handle(file), buffer, wanted, &read, nullptr)) {
    if (::GetLastError() == ERROR_BROKEN_PIPE) {  // the writer of a pipe is gone: the end
      got = 0;
      return Status::Ok();
    }
    return Failed(step);
  }
  got = read;
  return Status::Ok();
}

Status WriteBytes(FileHandle file, std::string_view bytes, Step step) {
  while (!bytes.empty()) {
    const DWORD wanted = static_cast<DWORD>(bytes.size() < (1u << 30) ? bytes.size() : (1u << 30));
    DWORD written = 0;
    if (!::WriteFile(Handle(file), bytes.data(), wanted, &written, nullptr)) return Failed(step);
    if (written == 0) return SystemError(step, ERROR_WRITE_FAULT);  // never spin on it
    bytes.remove_prefix(written);
  }
  return Status::Ok();
}

bool IsExistingFile(const std::string& path) {
  // GetFileAttributesA takes no wildcards, so a pattern never stands for a file.
  if (path.size() > kLongestPath) return false;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

// The volume and file index of `path`, for telling whether two paths name one file.
bool Identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE h =
      ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  return ok;
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION info_a, info_b;
  return Identity(a, info_a) && Identity(b, info_b) &&
         info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
         info_a.nFileIndexHigh == info_b.nFileIndexHigh &&
         info_a.nFileIndexLow == info_b.nFileIndexLow;
}

std::string TemporaryPath(std::string_view path) {
  size_t name = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i])) name = i + 1;
  }
  const size_t dot = path.rfind('.');
  const size_t keep = (dot != std::string_view::npos && dot >= name) ? dot : path.size();
  return std::string(path.substr(0, keep)) + ".~tm";
}

Status OpenToRead(const std::string& path, Step open, Step inspect, OpenedFile& file) {
  if (path.size() > kLongestPath) return SystemError(open, ERROR_PATH_NOT_FOUND);
  // Others may read the input while the run holds it, but not write it.
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(open);
  file.handle = Handle(h);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return Failed(inspect);
  file.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  file.device = info.dwVolumeSerialNumber;
  file.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  file.mode = info.dwFileAttributes;
  return Status::Ok();
}

Status CreateOutput(const std::string& path, const OpenedFile&, FileHandle& output) {
  if (path.size() > kLongestPath) return SystemError(Step::CreateOutput, ERROR_PATH_NOT_FOUND);
  // Shared for reading only: the input, open so, cannot be opened for writing under any name,
  // and the system refuses it with its sharing violation (32) before anything is truncated.
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(Step::CreateOutput);
  output = Handle(h);
  return Status::Ok();
}

Status CloseFile(FileHandle file, Step step) {
  if (!::CloseHandle(Handle(file))) return Failed(step);
  return Status::Ok();
}

Status CommitOutput(FileHandle output, bool durable, const OpenedFile&) {
  // An in-place result is on the disk before it takes the input's place.
  if (durable && !::FlushFileBuffers(Handle(output))) return Failed(Step::SyncOutput);
  return CloseFile(output, Step::CloseOutput);
}

Status RenameOver(const std::string& temporary, const std::string& target) {
  // Windows never replaces a read-only file, but Wine's MoveFileEx does, so the tool looks
  // first and refuses as Windows would.
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return SystemError(Step::ReplaceInput, ERROR_ACCESS_DENIED);
  }
  // One step that replaces the input, written through to the disk before it returns. A locked
  // input makes it fail, and the result stays in the temporary file.
  if (!::MoveFileExA(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Failed(Step::ReplaceInput);
  }
  return Status::Ok();
}

int ResizePages(char*& pages, size_t& capacity, size_t wanted) {
  // Windows cannot move pages to a larger range, so the line is copied once a doubling.
  void* grown = ::VirtualAlloc(nullptr, wanted, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (grown == nullptr) return static_cast<int>(::GetLastError());
  if (pages != nullptr) {
    std::memcpy(grown, pages, capacity);
    ::VirtualFree(pages, 0, MEM_RELEASE);
  }
  pages = static_cast<char*>(grown);
  capacity = wanted;
  return 0;
}

void FreePages(char* pages, size_t) {
  if (pages != nullptr) ::VirtualFree(pages, 0, MEM_RELEASE);
}
