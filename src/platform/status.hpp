// The failure value of every file and console operation, and the refusal value of a run that
// did no work. Operations return them and never print; only the entry prints either.
#pragma once

#include <cstdint>
#include <string>

// Each file or console operation that can fail. The value is the fixed code the failure report
// prints as eight hexadecimal digits, so a report reads the same on every run and every build.
enum class Step : uint32_t {
  None = 0,
  ConsoleCheck = 0x10,  // standard output is not open at all
  ConsoleWrite = 0x11,
  OpenInput = 0x20,
  InspectInput = 0x21,
  OpenMap = 0x22,
  ReadMap = 0x23,  // also a map too large to hold (error 27, file too large)
  CloseMap = 0x24,
  OpenPlaylist = 0x25,
  ReadPlaylist = 0x26,  // also a playlist too large to hold (error 27, file too large)
  ClosePlaylist = 0x27,
  CreateOutput = 0x30,
  OutputIsInput = 0x31,  // the output path names the file open as input
  InspectOutput = 0x32,
  TruncateOutput = 0x33,
  ReadInput = 0x40,
  Decompress = 0x41,  // the input's compressed data: error 0 means it is damaged
  WriteOutput = 0x50,
  Compress = 0x51,
  CloseInput = 0x60,
  SetOutputMode = 0x70,
  SyncOutput = 0x71,
  CloseOutput = 0x72,
  ReplaceInput = 0x73,
  ReleaseReserve = 0x74,  // giving back the space reserved for the output that it did not use
  SetOutputOwner = 0x75,
  SyncFolder = 0x76,   // syncing the folder after a replacement
  StartWorker = 0x80,  // the system gave no thread for a worker or a stage
};

// Whether a failure of `step` is one of writing an output file.
inline bool IsOutputStep(Step step) {
  switch (step) {
    case Step::CreateOutput:
    case Step::InspectOutput:
    case Step::TruncateOutput:
    case Step::WriteOutput:
    case Step::Compress:
    case Step::SetOutputMode:
    case Step::SyncOutput:
    case Step::CloseOutput:
    case Step::ReplaceInput:
    case Step::ReleaseReserve:
    case Step::SetOutputOwner:
    case Step::SyncFolder:
      return true;
    default:
      return false;
  }
}

// The four failures the report names in words; every other one is "I/O error N". The platform
// says which class a system error falls in, when it makes the Status (SystemError).
enum class ErrorClass : uint8_t {
  Other,
  FileNotFound,
  PathNotFound,
  TooManyOpenFiles,
  AccessDenied
};

// The error number of a file too large to hold (a map over its limit), on every platform.
constexpr int kFileTooLarge = 27;

// The result of a file or console operation: ok, or the step that failed with the system's
// error code (errno on Linux) and the class the platform gave it.
struct Status {
  Step step = Step::None;
  int error = 0;
  ErrorClass kind = ErrorClass::Other;

  bool ok() const { return step == Step::None; }
  static Status Ok() { return {}; }
  static Status Failed(Step step, int error) { return {step, error, ErrorClass::Other}; }
};

// An orderly end that did no work: the run prints `message` after its summary and ends with
// status 2. With `usage`, the message is the usage text (printed without the empty line).
struct Refusal {
  std::string message;
  bool usage = false;
};
