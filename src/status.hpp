// The failure value of every file and console operation, and the failure report it becomes.
// Operations return a Status and never print; the one place that prints the report is main.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
};

// The result of a file or console operation: ok, or the step that failed with the system's
// error code (errno on Linux).
struct Status {
  Step step = Step::None;
  int error = 0;

  bool ok() const { return step == Step::None; }
  static Status Ok() { return {}; }
  static Status Failed(Step step, int error) { return {step, error}; }
};

// The four failures the report names in words; every other one is "I/O error N". Which system
// error codes fall in which class is the platform's to say (ClassifyError).
enum class ErrorClass { FileNotFound, PathNotFound, TooManyOpenFiles, AccessDenied, Other };

// The message of the report, without its full stop: "File not found", "Invalid filename",
// "Too many open files", "File access denied", "Corrupt compressed data" or "I/O error N".
std::string FailureMessage(Status failure);

// The failure report as the tool prints it on standard error: the fixed kind word, `module`
// (the executable's file name), the step's code and the message with its full stop, CR LF ends.
std::string FailureReport(Status failure, std::string_view module);
