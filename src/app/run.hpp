// The run, from the arguments to the exit status: parse, plan and check, summary, work, result.
// The console is written only at those edges; everything below returns values.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"
#include "platform/status.hpp"
#include "streams/line_writer.hpp"

// How a run ended: a failure for the report, or else the exit status (0 after a completed run
// or a usage text asked for, 2 after a refusal).
struct RunEnd {
  Status failure;
  int exit_status = 0;
  std::string failed_file;  // the output the failure came to, in a run of several

  static RunEnd Failed(Status failure, std::string file = std::string()) {
    return {failure, 1, std::move(file)};
  }
  static RunEnd Exit(int status) { return {Status::Ok(), status, ""}; }
  // A console write that ends the run with `status` when it succeeds.
  static RunEnd After(Status written, int status) {
    return written.ok() ? Exit(status) : Failed(written);
  }
};

// Runs the tool on `arguments` (those after the program's name) over `files`, writing its
// console lines to `out` (standard output), or to `err` (standard error) when the guide goes to
// standard output.
RunEnd Run(std::span<const std::string_view> arguments, FileSystem& files, LineWriter& out,
           LineWriter& err);
