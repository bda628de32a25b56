// The platform layer on Windows: the Win32 API itself (CreateFileA, ReadFile, WriteFile,
// GetLastError), not the C runtime's POSIX emulation, so that the error codes are the system's
// own and files are shared as the tool means: others may read the input and the output while the
// run holds them, and nobody may write either.

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.hpp"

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

// The temporary file a console interrupt must remove: its path and its handle, set once it is
// this run's own and cleared before it is renamed or removed.
SRWLOCK interrupt_guard = SRWLOCK_INIT;  // ready before PrepareProcess, as in the tests
std::string interrupt_path;
HANDLE interrupt_handle = INVALID_HANDLE_VALUE;

BOOL WINAPI OnInterrupt(DWORD event) {
  // Ctrl-C and Ctrl-Break are SIGINT (2) and SIGBREAK (21); closing the console, SIGHUP (1).
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signal = 2;
      break;
    case CTRL_BREAK_EVENT:
      signal = 21;
      break;
    case CTRL_CLOSE_EVENT:
      signal = 1;
      break;
    default:
      return FALSE;
  }
  ::AcquireSRWLockExclusive(&interrupt_guard);
  if (!interrupt_path.empty()) {
    if (interrupt_handle != INVALID_HANDLE_VALUE) ::CloseHandle(interrupt_handle);
    ::DeleteFileA(interrupt_path.c_str());
  }
  ::ExitProcess(static_cast<UINT>(128 + signal));
}

void SetInterruptFile(const std::string& path, HANDLE handle) {
  ::AcquireSRWLockExclusive(&interrupt_guard);
  interrupt_path = path;
  interrupt_handle = handle;
  ::ReleaseSRWLockExclusive(&interrupt_guard);
}

// The temporary file's handle is about to close; its path stays for the interrupt to remove.
void ForgetInterruptHandle() {
  ::AcquireSRWLockExclusive(&interrupt_guard);
  interrupt_handle = INVALID_HANDLE_VALUE;
  ::ReleaseSRWLockExclusive(&interrupt_guard);
}

// The volume and file index of `path`, for telling whether two paths name one file.
bool Identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info);

bool SameFile(const BY_HANDLE_FILE_INFORMATION& info, const OpenedFile& file) {
  return info.dwVolumeSerialNumber == file.device &&
         ((uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow) == file.inode;
}

}  // namespace

namespace {

// The code pages of the encodings guides declare, by their names as XML writes them (letter case
// and '-' or '_' aside).
UINT CodePageOf(const std::string& name) {
  std::string key;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  static const struct {
    const char* name;
    UINT page;
  } kPages[] = {
      {"UTF8", CP_UTF8},     {"USASCII", 20127},    {"ASCII", 20127},      {"ISO88591", 28591},
      {"LATIN1", 28591},     {"ISO88592", 28592},   {"ISO88593", 28593},   {"ISO88594", 28594},
      {"ISO88595", 28595},   {"ISO88596", 28596},   {"ISO88597", 28597},   {"ISO88598", 28598},
      {"ISO88599", 28599},   {"ISO885913", 28603},  {"ISO885915", 28605},  {"WINDOWS1250", 1250},
      {"WINDOWS1251", 1251}, {"WINDOWS1252", 1252}, {"WINDOWS1253", 1253}, {"WINDOWS1254", 1254},
      {"WINDOWS1255", 1255}, {"WINDOWS1256", 1256}, {"WINDOWS1257", 1257}, {"WINDOWS1258", 1258},
      {"KOI8R", 20866},      {"KOI8U", 21866},      {"CP866", 866},
  };
  for (const auto& page : kPages) {
    if (key == page.name) return page.page;
  }
  return 0;
}

// Through UTF-16: the source's whole characters (a UTF-8 one cut off waits), then each character
// the output lacks as a reference.
class CodePageRecoder : public Recoder {
 public:
  CodePageRecoder(UINT from, UINT to) : from_(from), to_(to) {}

  void Convert(std::string_view in, bool final, size_t& used, std::string& out) override {
    size_t take = in.size();
    if (from_ == CP_UTF8 && !final) {
      // Back to the start of a character the text may cut off.
      size_t k = take;
      while (k > 0 && k > take - 4 && (static_cast<unsigned char>(in[k - 1]) & 0xC0) == 0x80) --k;
      if (k > 0 && static_cast<unsigned char>(in[k - 1]) >= 0xC0) take = k - 1;
    }
    used = take;
    if (take == 0) return;
    std::wstring wide(take, L'\0');
    const int units = ::MultiByteToWideChar(from_, 0, in.data(), static_cast<int>(take),
                                            wide.data(), static_cast<int>(wide.size()));
    wide.resize(units > 0 ? static_cast<size_t>(units) : 0);
    for (size_t k = 0; k < wide.size();) {
      const size_t length =
          IS_HIGH_SURROGATE(wide[k]) && k + 1 < wide.size() && IS_LOW_SURROGATE(wide[k + 1]) ? 2
                                                                                             : 1;
      char bytes[16];
      BOOL defaulted = FALSE;
      const int written = ::WideCharToMultiByte(
          to_, to_ == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, wide.data() + k, static_cast<int>(length),
          bytes, sizeof bytes, nullptr, to_ == CP_UTF8 ? nullptr : &defaulted);
      if (written > 0 && !defaulted) {
        out.append(bytes, static_cast<size_t>(written));
      } else {
        const unsigned long code =
            length == 2 ? 0x10000 + ((wide[k] - 0xD800UL) << 10) + (wide[k + 1] - 0xDC00UL)
                        : wide[k];
        out.append("&#" + std::to_string(code) + ";");
      }
      k += length;
    }
  }

 private:
  UINT from_, to_;
};

}  // namespace

std::unique_ptr<Recoder> OpenRecoder(const std::string& from, const std::string& to) {
  const UINT from_page = CodePageOf(from), to_page = CodePageOf(to);
  if (from_page == 0 || to_page == 0) return nullptr;
  return std::make_unique<CodePageRecoder>(from_page, to_page);
}

std::string ErrorText(int error) {
  char buffer[512] = {};
  const DWORD size =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), buffer,
                       sizeof buffer, nullptr);
  std::string text(buffer, size);
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

Status SystemError(Step step, int error) {
  return {step, error, Classify(error)};
}

void PrepareProcess() {
  // A missing disk or a failed load reports an error code instead of opening a dialog box that
  // a nightly job would wait on.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ::SetConsoleCtrlHandler(OnInterrupt, TRUE);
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

FileHandle StandardInput() {
  return Handle(::GetStdHandle(STD_INPUT_HANDLE));
}

Status InspectStandardInput(OpenedFile& file) {
  const HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return Failed(Step::OpenInput);
  file.handle = Handle(h);
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info)) {
    file.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    file.device = info.dwVolumeSerialNumber;
    file.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  }
  return Status::Ok();
}

bool IsStandardOutput(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION out, named;
  const HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(h, &out) && Identity(path, named) &&
         out.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         out.nFileIndexHigh == named.nFileIndexHigh && out.nFileIndexLow == named.nFileIndexLow;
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

void KeepSignalsFromThisThread() {}

int UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) {
    return 1;
  }
  int count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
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

Status ReadBytesAt(FileHandle file, uint64_t offset, char* buffer, size_t capacity, size_t& got,
                   Step step) {
  // A handle opened for ordinary reads takes an offset this way too; the system makes reads on
  // it one at a time, which costs speed, never bytes.
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  const DWORD wanted = static_cast<DWORD>(capacity < (1u << 30) ? capacity : (1u << 30));
  if (!::ReadFile(Handle(file), buffer, wanted, &read, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) {
      got = 0;
      return Status::Ok();
    }
    return Failed(step);
  }
  got = read;
  return Status::Ok();
}

bool IsReaderGone(const Status& failure) {
  return (failure.error == ERROR_NO_DATA || failure.error == ERROR_BROKEN_PIPE) &&
         (failure.step == Step::ConsoleWrite || failure.step == Step::WriteOutput);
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

Status WriteGathered(FileHandle file, std::span<const std::string_view> parts, Step step) {
  // A gathering write of Windows takes whole pages of unbuffered files alone: one write a part.
  for (const std::string_view part : parts) {
    if (Status s = WriteBytes(file, part, step); !s.ok()) return s;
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
  file.regular = ::GetFileType(h) == FILE_TYPE_DISK;
  return Status::Ok();
}

PathKind KindOf(const std::string& path) {
  if (path.size() > kLongestPath) return PathKind::Missing;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Other;
  // A device name (NUL, CON) has attributes too: only a file on a disk is a regular file.
  const HANDLE h =
      ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return PathKind::File;
  const DWORD type = ::GetFileType(h);
  ::CloseHandle(h);
  return type == FILE_TYPE_DISK ? PathKind::File : PathKind::Other;
}

std::string ResolveLinks(const std::string& path) {
  return path;
}

Status MayWrite(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return SystemError(Step::CreateOutput, ERROR_ACCESS_DENIED);
  }
  return Status::Ok();
}

FileAttributes AttributesFor(const std::string&) {
  return FileAttributes{};
}

FileAttributes AttributesOf(const OpenedFile&) {
  return FileAttributes{};
}

Status CreateOutput(const std::string& path, const OpenedFile&, FileHandle& output) {
  if (path.size() > kLongestPath) return SystemError(Step::CreateOutput, ERROR_PATH_NOT_FOUND);
  // Shared for reading only: the input, open so, cannot be opened for writing under any name,
  // and the system refuses it with its sharing violation (32) before anything is truncated.
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(Step::CreateOutput);
  output = Handle(h);
  return Status::Ok();
}

Status CreateTemporary(const std::string& path, const OpenedFile& input, FileHandle& output,
                       FileHandle& lock, Temporary& result) {
  if (path.size() > kLongestPath) return SystemError(Step::CreateOutput, ERROR_PATH_NOT_FOUND);
  lock = kNoFile;  // the handle itself keeps other runs off: it is shared for reading only
  for (int attempt = 0; attempt < 8; ++attempt) {
    // CREATE_NEW never opens what is there, and a link there makes it fail like a file.
    const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      output = Handle(h);
      SetInterruptFile(path, h);
      result = Temporary::Created;
      return Status::Ok();
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return SystemError(Step::CreateOutput, static_cast<int>(error));
    }
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;  // gone meanwhile
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      result = Temporary::InTheWay;
      return Status::Ok();
    }
    // The input itself (an in-place run on a file named like a temporary one) is never removed.
    const HANDLE there =
        ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (there != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION info;
      const bool is_input = ::GetFileInformationByHandle(there, &info) && SameFile(info, input);
      ::CloseHandle(there);
      if (is_input) return SystemError(Step::OutputIsInput, 0);
    }
    // A leftover of a killed run can be removed; the file of a running one cannot, since it is
    // open without delete sharing.
    if (::DeleteFileA(path.c_str())) continue;
    const DWORD why = ::GetLastError();
    if (why == ERROR_FILE_NOT_FOUND) continue;
    result = Temporary::InUse;
    return Status::Ok();
  }
  result = Temporary::InUse;
  return Status::Ok();
}

// NTFS finds room for a file's writes without one: nothing to reserve ahead.
void ReserveRoom(FileHandle, uint64_t, uint64_t) {}

void RemoveTemporary(const std::string& path, FileHandle output, FileHandle) {
  SetInterruptFile("", INVALID_HANDLE_VALUE);
  if (output != kNoFile) ::CloseHandle(Handle(output));
  ::DeleteFileA(path.c_str());
}

Status CloseFile(FileHandle file, Step step) {
  if (!::CloseHandle(Handle(file))) return Failed(step);
  return Status::Ok();
}

Status CommitOutput(FileHandle output, bool temporary, bool durable, const FileAttributes&) {
  // A result that replaces a file is on the disk before it takes that file's place.
  if (temporary) ForgetInterruptHandle();
  if (durable && !::FlushFileBuffers(Handle(output))) return Failed(Step::SyncOutput);
  return CloseFile(output, Step::CloseOutput);
}

Status RenameOver(const std::string& temporary, const std::string& target, bool, FileHandle) {
  // Windows never replaces a read-only file, but Wine's MoveFileEx does, so the tool looks
  // first and refuses as Windows would.
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return SystemError(Step::ReplaceInput, ERROR_ACCESS_DENIED);
  }
  // One step that replaces the target, written through to the disk before it returns. A locked
  // target makes it fail. An interrupt waits for it.
  ::AcquireSRWLockExclusive(&interrupt_guard);
  const bool moved = ::MoveFileExA(temporary.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  const Status status = moved ? Status::Ok() : Failed(Step::ReplaceInput);
  if (moved) interrupt_path.clear();
  ::ReleaseSRWLockExclusive(&interrupt_guard);
  return status;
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
