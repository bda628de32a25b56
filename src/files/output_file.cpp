/*
 * Puts one text into an output: Create must come first, and Write commits only once the sink has
 * accepted the text, otherwise returning the failure.
 */
#include "files/output_file.hpp"

#include "files/file_stream.hpp"

WholeFile::WholeFile(FileSystem& files, const Plan& plan)
    : files_(files), output_(std::make_unique<OutputFile>(files, plan)) {}

WholeFile::~WholeFile() = default;

Outcome WholeFile::Create() {
  return output_->Create(OpenedFile{});
}

Outcome WholeFile::Write(std::string_view text) {
  FileSink sink(files_, output_->handle());
  if (Status s = sink.Write(text); !s.ok()) return Outcome::Failed(s);
  return Outcome::Of(output_->Commit());
}
