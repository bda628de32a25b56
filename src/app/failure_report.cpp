/*
 * Turns a failed Status into text for the user: FailureMessage picks the wording, and the two
 * report builders wrap it, one with the output file's name, the other with module and step code.
 */
#include "app/failure_report.hpp"

#include <cstdio>

#include "platform/platform.hpp"

std::string FailureMessage(Status failure) {
  // The step goes first because its fixed wording overrides whatever the error class would give.
  switch (failure.step) {
    case Step::OutputIsInput:
      return "I/O error 32";  // the sharing violation of a file that is already open
    case Step::ConsoleCheck:
      return "I/O error 105";
    case Step::Decompress:
      // A nonzero error leaves this switch and is worded by its class below.
      if (failure.error == 0) return "Corrupt compressed data";
      break;
    default:
      break;
  }
  switch (failure.kind) {
    case ErrorClass::FileNotFound:
      return "File not found";
    case ErrorClass::PathNotFound:
      return "Invalid filename";
    case ErrorClass::TooManyOpenFiles:
      return "Too many open files";
    case ErrorClass::AccessDenied:
      return "File access denied";
    case ErrorClass::Other:
      break;
  }
  return "I/O error " + std::to_string(failure.error);
}

std::string WriteFailureReport(Status failure, const std::string& file) {
  // With error 0 no system text is looked up, and the message stands without parentheses.
  const std::string words = failure.error != 0 ? ErrorText(failure.error) : std::string();
  return "Error: cannot write " + file + ": " + (words.empty() ? "" : words + " (") +
         FailureMessage(failure) + (words.empty() ? "" : ")") + "\r\n";
}

std::string FailureReport(Status failure, std::string_view module) {
  char code[16];
  // Zero-padded hex: a step of value 26 gives 0000001A.
  std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(failure.step));
  const std::string message = FailureMessage(failure);
  const char* stop = message.ends_with('.') ? "" : ".";
  return "Exception IOError in module " + std::string(module) + " at " + code + ".\r\n" + message +
         stop + "\r\n\r\n";
}
