// Opening a guide's text: the file (or standard input) opened, its format told by its first
// bytes, decoded or read from its archive, and its encoding checked, all before any output
// exists. It returns an Outcome and never prints.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/run_plan.hpp"
#include "codecs/codec.hpp"
#include "files/file_stream.hpp"
#include "files/outcome.hpp"
#include "files/progress.hpp"
#include "platform/file_system.hpp"

// The text of the plan's input, as the pass reads it: the file (or standard input) opened, its
// format told by its first bytes, decoded, and its encoding checked. A format or encoding the
// tool cannot read is a refusal, given before any output exists.
class GuideText {
 public:
  // `label` names the guide in a refusal: "Source file", or a merged guide's; `name` is its
  // name as the summary shows it. A run that writes a guide by its elements refuses a web page.
  GuideText(FileSystem& files, const Plan& plan, std::string label = "Source file",
            std::string name = std::string())
      : files_(files), plan_(plan), label_(std::move(label)), name_(std::move(name)) {}
  ~GuideText() {
    // A file still open after a failure: it was only read, so its close tells nothing.
    if (open_) (void)files_.Close(input_.handle, Step::CloseInput);
  }
  GuideText(const GuideText&) = delete;
  GuideText& operator=(const GuideText&) = delete;

  // `show_progress`: on a terminal, a run that lasts shows how far it has read.
  Outcome Open(bool show_progress);

  const OpenedFile& input() const { return input_; }
  // The encoding its XML declaration names ("UTF-8" for none), and whether its first bytes are
  // blanks or nothing (an empty download), from what was peeked of its text.
  const std::string& encoding() const { return encoding_; }
  bool blank() const { return blank_; }
  StreamFormat format() const { return format_; }
  ByteSource& text() { return *text_; }
  Progress* progress() { return progress_ ? &*progress_ : nullptr; }

  // Closes the input; standard input stays open: it is the process's, not the run's.
  Status Close();

 private:
  FileSystem& files_;
  const Plan& plan_;
  std::string label_;
  std::string name_;
  std::string encoding_ = "UTF-8";
  bool blank_ = true;
  OpenedFile input_;
  bool open_ = false;
  std::unique_ptr<FileSink> terminal_;
  std::optional<Progress> progress_;
  std::unique_ptr<FileSource> file_;
  std::unique_ptr<PeekedSource> peeked_;
  StreamFormat format_ = StreamFormat::Plain;
  std::unique_ptr<ByteSource> decoded_;
  std::unique_ptr<PeekedSource> text_;
};
