/*
 * Wraps an OutputFile for a text written in one go; Create, Write and Place must run in that
 * order, since Place would rename even an unfinished temporary file.
 */
#include "files/output_file.hpp"

#include "files/file_stream.hpp"

WholeFile::WholeFile(FileSystem& files, const Plan& plan)
    : files_(files), output_(std::make_unique<OutputFile>(files, plan)) {}

WholeFile::~WholeFile() = default;

Outcome WholeFile::Create() {
  Outcome created = output_->Create(OpenedFile{});
  if (IsOutputStep(created.failure.step)) created.failed_file = output_->name();
  return created;
}

Outcome WholeFile::Write(std::string_view text) {
  FileSink sink(files_, output_->handle());
  Status s = sink.Write(text);
  // Skipped after a failed write, so nothing incomplete is committed.
  if (s.ok()) s = output_->Finish();
  return Outcome::WriteFailed(s, output_->name());
}

Outcome WholeFile::Place() {
  return Outcome::WriteFailed(output_->Place(), output_->name());
}
