// What the work of a run, or a step of it, came to. Operations return it and never print.
#pragma once

#include <optional>
#include <string>

#include "platform/status.hpp"

// What the work of a run came to: a failure for the report, a refusal (an orderly end that did
// no work), or neither, with the lines the run reports after its summary.
struct Outcome {
  Status failure;
  std::optional<Refusal> refusal;
  std::string report;  // each line ended by CR LF
  // The output, as the user named it, that the failure came to in a run of several outputs.
  std::string failed_file;

  // What a step came to: a completed one (`status` ok) or a failed one.
  static Outcome Of(Status status) { return {status, std::nullopt, "", ""}; }
  static Outcome Failed(Status failure) { return {failure, std::nullopt, "", ""}; }
  // A failure, if any, to write `file`.
  static Outcome WriteFailed(Status failure, std::string file) {
    return {failure, std::nullopt, "", failure.ok() ? "" : std::move(file)};
  }
  static Outcome Refused(std::string message) {
    return {Status::Ok(), Refusal{std::move(message), false}, "", ""};
  }
  // The run ends here: it failed or was refused.
  bool Stopped() const { return !failure.ok() || refusal.has_value(); }
};
