// An output's life: created as a temporary file beside the file it replaces (or straight to
// what is no regular file), written, and committed: synced and renamed into its place. Whatever
// way the run ends before the commit, a temporary file goes. It returns an Outcome or a Status and
// never prints.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cli/run_plan.hpp"
#include "files/outcome.hpp"
#include "platform/file_system.hpp"

// The output while it is written: a temporary file to rename at the end, or the destination
// itself. Whatever way the run ends before Commit, a temporary file goes.
class OutputFile {
 public:
  OutputFile(FileSystem& files, const Plan& plan) : files_(files), plan_(plan) {}
  ~OutputFile() {
    if (created_temporary_) files_.RemoveTemporary(plan_.temporary, handle_, lock_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates it; a refusal when another run holds the temporary name or something else is there.
  Outcome Create(const OpenedFile& input) {
    if (plan_.to_standard_output) {
      handle_ = StandardOutput();
      return Outcome{};
    }
    if (plan_.direct) {
      return Outcome::Of(files_.CreateOutput(plan_.destination, input, handle_));
    }
    // A result that would take the place of an input under another name (a guide it does not
    // replace in place), or of the map.
    for (size_t k = 0; k <= plan_.merges.size(); ++k) {
      const std::string& guide = k == 0 ? plan_.source : plan_.merges[k - 1];
      const bool from_standard_input = k == 0 ? plan_.from_standard_input : guide == "-";
      if ((plan_.in_place && k == plan_.replaced) || from_standard_input) continue;
      if (files_.IsSameFile(plan_.target, guide)) {
        return Outcome::Failed(Status::Failed(Step::OutputIsInput, 0));
      }
    }
    for (const std::string* other : {&plan_.map, &plan_.playlist}) {
      if (!other->empty() && files_.IsSameFile(plan_.target, *other)) {
        return Outcome::Failed(Status::Failed(Step::OutputIsInput, 0));
      }
    }
    // An existing output the process may not write is not replaced behind its back.
    if (!plan_.in_place && plan_.replaces) {
      if (Status s = files_.MayWrite(plan_.target); !s.ok()) return Outcome::Failed(s);
    }
    attributes_ = plan_.in_place ? AttributesOf(input) : files_.AttributesFor(plan_.target);
    Temporary result;
    if (Status s = files_.CreateTemporary(plan_.temporary, input, handle_, lock_, result);
        !s.ok()) {
      return Outcome::Failed(s);
    }
    switch (result) {
      case Temporary::Created:
        created_temporary_ = true;
        return Outcome{};
      case Temporary::InUse:
        return Outcome::Refused("Another run is writing " + plan_.target + " (its temporary file " +
                                plan_.temporary + " is in use)");
      case Temporary::InTheWay:
        break;
    }
    return Outcome::Refused(
        plan_.temporary + " is in the way: it is not a file this tool left; move it and run again");
  }

  FileHandle handle() const { return handle_; }
  // A temporary file, with room reserved for as long a result as the input.
  bool reserves() const { return created_temporary_; }

  // Closes the output and, for a temporary file, puts it in its place.
  Status Commit() {
    if (Status s = Finish(); !s.ok()) return s;
    return Place();
  }
  // The two halves of Commit, for a run of several outputs: each is finished (made durable and
  // closed) before any is put in its place.
  Status Finish() {
    if (plan_.to_standard_output || handle_ == kNoFile) return Status::Ok();
    const FileHandle handle = handle_;
    handle_ = kNoFile;  // closed by CommitOutput, whatever it returns
    return files_.CommitOutput(handle, !plan_.direct, plan_.replaces, attributes_);
  }
  Status Place() {
    if (plan_.to_standard_output || plan_.direct || !created_temporary_) return Status::Ok();
    if (Status s = files_.RenameOver(plan_.temporary, plan_.target, plan_.replaces, lock_);
        !s.ok()) {
      return s;
    }
    created_temporary_ = false;
    return Status::Ok();
  }
  // The output as the user named it, for a failure's report.
  const std::string& name() const { return plan_.destination; }

 private:
  FileSystem& files_;
  const Plan& plan_;
  FileHandle handle_ = kNoFile, lock_ = kNoFile;
  FileAttributes attributes_;
  bool created_temporary_ = false;
};

// A file written whole at the end of a run (the map a fit writes), as a guide's result is
// written: to a temporary file renamed over its plan's destination, or straight to what is no
// regular file. It is created with the run's other outputs, before the guide is touched, so that
// a refusal never follows a write; whatever way the run ends before Write, its temporary file
// goes.
class WholeFile {
 public:
  WholeFile(FileSystem& files, const Plan& plan);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // A refusal when another run holds its temporary name or something else is there.
  Outcome Create();
  // Writes `text` as the whole file, durable and closed, but not yet in its place: Place puts it
  // there, once every output of the run is whole.
  Outcome Write(std::string_view text);
  Outcome Place();

 private:
  FileSystem& files_;
  std::unique_ptr<OutputFile> output_;
};
