#include "files/guide_files.hpp"

#include <memory>

#include "codecs/codec.hpp"
#include "files/file_stream.hpp"
#include "streams/end_mark.hpp"
#include "streams/write_behind.hpp"

namespace {

// The output goes out in writes of 1 MiB: fewer, larger writes are the faster (bench/README.md).
constexpr size_t kOutputBlock = 1024 * 1024;
// A compressor takes the text in any steps; smaller ones keep memory down.
constexpr size_t kCompressedOutputBlock = kTextBlock;

// A text that starts with a UTF-16 or UTF-32 byte order mark, or without one with a '<' and zero
// bytes beside it, is not one the line rules can cut: its name, or empty. UTF-32 first, since
// its little-endian forms begin like UTF-16's.
std::string_view WideEncoding(std::string_view text) {
  using namespace std::string_view_literals;
  if (text.starts_with("\xff\xfe\x00\x00"sv) || text.starts_with("<\x00\x00\x00"sv)) {
    return "UTF-32LE";
  }
  if (text.starts_with("\x00\x00\xfe\xff"sv) || text.starts_with("\x00\x00\x00<"sv)) {
    return "UTF-32BE";
  }
  if (text.starts_with("\xff\xfe"sv) || text.starts_with("<\x00"sv)) return "UTF-16LE";
  if (text.starts_with("\xfe\xff"sv) || text.starts_with("\x00<"sv)) return "UTF-16BE";
  return {};
}

// Where the text of a run that only reads goes.
class NullSink : public ByteSink {
 public:
  Status Write(std::string_view) override { return Status::Ok(); }
  Status End() override { return Status::Ok(); }
};

// The text of the plan's input, as the pass reads it: the file (or standard input) opened, its
// format told by its first bytes, decoded, and its encoding checked. A format or encoding the
// tool cannot read is a refusal, given before any output exists.
class GuideText {
 public:
  GuideText(FileSystem& files, const Plan& plan) : files_(files), plan_(plan) {}
  ~GuideText() {
    // A file still open after a failure: it was only read, so its close tells nothing.
    if (open_) (void)files_.Close(input_.handle, Step::CloseInput);
  }
  GuideText(const GuideText&) = delete;
  GuideText& operator=(const GuideText&) = delete;

  // `show_progress`: on a terminal, a run that lasts shows how far it has read.
  Outcome Open(bool show_progress) {
    if (Status s = plan_.from_standard_input ? files_.InspectStandardInput(input_)
                                             : files_.OpenToRead(plan_.source, Step::OpenInput,
                                                                 Step::InspectInput, input_);
        !s.ok()) {
      return Outcome::Failed(s);
    }
    open_ = !plan_.from_standard_input;
    // Of the compressed size, for a compressed input; cleared at the end, whatever the end.
    terminal_ = std::make_unique<FileSink>(files_, StandardError(), Step::ConsoleWrite);
    if (show_progress) progress_.emplace(*terminal_, input_.size);
    file_ = std::make_unique<FileSource>(files_, input_.handle, Step::ReadInput,
                                         progress_ ? &*progress_ : nullptr,
                                         input_.regular && !plan_.from_standard_input);
    peeked_ = std::make_unique<PeekedSource>(*file_);
    if (Status s = peeked_->Peek(); !s.ok()) return Outcome::Failed(s);
    format_ = DetectFormat(peeked_->peeked());
    // A zip archive is read by its path, from its directory at the end; it is never written, so
    // a run on it cannot be in place.
    ArchiveOpen archive;
    if (IsReadableArchive(format_)) {
      if (plan_.from_standard_input) {
        return Outcome::Refused(
            "Source file is a zip archive, which this tool reads from a file "
            "only");
      }
      if (plan_.in_place) {
        return Outcome::Refused(
            "Source file is a zip archive, which this tool cannot write: give "
            "another output (plain, or .gz or .xz)");
      }
      archive = CodecOf(format_).open_archive(plan_.source);
      if (!archive.failure.ok()) return Outcome::Failed(archive.failure);
      if (!archive.refusal.empty()) return Outcome::Refused(archive.refusal);
    } else if (!CanRewrite(format_)) {
      return Outcome::Refused("Source file is compressed as " + std::string(FormatName(format_)) +
                              ", which this tool cannot read");
    }
    // An xz text written back as xz decodes on one thread: the encoder's workers take what the
    // run may use of memory (the threaded decoder would want as much again).
    const bool xz_to_xz = format_ == StreamFormat::Xz &&
                          (plan_.in_place || FormatOfName(plan_.destination) == StreamFormat::Xz);
    decoded_ = archive.source ? std::move(archive.source)
                              : TextSource(format_, *peeked_, xz_to_xz ? 1 : plan_.workers);
    // The text's own first bytes: an encoding the line rules cannot cut is refused too.
    text_ = std::make_unique<PeekedSource>(*decoded_);
    if (Status s = text_->Peek(); !s.ok()) return Outcome::Failed(s);
    if (const std::string_view wide = WideEncoding(text_->peeked()); !wide.empty()) {
      const std::string_view family = wide.substr(0, 6);
      return Outcome::Refused("Source file is " + std::string(wide) +
                              " text, which this tool cannot read; convert it to UTF-8 first: "
                              "iconv -f " +
                              std::string(family) + " -t UTF-8");
    }
    return Outcome{};
  }

  const OpenedFile& input() const { return input_; }
  StreamFormat format() const { return format_; }
  ByteSource& text() { return *text_; }
  Progress* progress() { return progress_ ? &*progress_ : nullptr; }

  // Closes the input; standard input stays open: it is the process's, not the run's.
  Status Close() {
    if (!open_) return Status::Ok();
    open_ = false;
    return files_.Close(input_.handle, Step::CloseInput);
  }

 private:
  FileSystem& files_;
  const Plan& plan_;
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

// Where a 0x1A ended the text of a file, the text is read again from its start to see what
// followed the mark: a pass, or a worker's piece of it, sees only its own part of the rest.
Status FindEndMarkAgain(FileSystem& files, const Plan& plan, EndMark& mark) {
  GuideText again(files, plan);
  if (Outcome opened = again.Open(false); opened.Stopped()) {
    return opened.failure.ok() ? Status::Failed(Step::ReadInput, 0) : opened.failure;
  }
  if (Status s = FindEndMark(again.text(), mark); !s.ok()) return s;
  return again.Close();
}

}  // namespace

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
    // A result that would take the place of the input under another name, or of the map.
    if (!plan_.in_place && !plan_.from_standard_input &&
        files_.IsSameFile(plan_.target, plan_.source)) {
      return Outcome::Failed(Status::Failed(Step::OutputIsInput, 0));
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

  // Closes the output and, for a temporary file, puts it in its place.
  Status Commit() {
    const bool durable = plan_.replaces;
    if (plan_.to_standard_output) return Status::Ok();
    const FileHandle handle = handle_;
    handle_ = kNoFile;  // closed by CommitOutput, whatever it returns
    if (Status s = files_.CommitOutput(handle, !plan_.direct, durable, attributes_); !s.ok()) {
      return s;
    }
    if (plan_.direct) return Status::Ok();
    if (Status s = files_.RenameOver(plan_.temporary, plan_.target, durable, lock_); !s.ok()) {
      return s;
    }
    created_temporary_ = false;
    return Status::Ok();
  }

 private:
  FileSystem& files_;
  const Plan& plan_;
  FileHandle handle_ = kNoFile, lock_ = kNoFile;
  FileAttributes attributes_;
  bool created_temporary_ = false;
};

Outcome RewriteGuideText(const Plan& plan, FileSystem& files, const TextPass& pass, PassEnd* end) {
  // Open the input; only then create the output, which must not be the input itself.
  GuideText guide(files, plan);
  if (Outcome opened = guide.Open(plan.show_progress); opened.Stopped()) {
    return opened;
  }
  // The output is compressed as its name asks; an in-place result keeps the input's format.
  const StreamFormat output_format =
      plan.in_place ? guide.format() : FormatOfName(plan.destination);
  if (!CanRewrite(output_format)) {
    return Outcome::Refused("Destination file would be compressed as " +
                            std::string(FormatName(output_format)) +
                            ", which this tool cannot write");
  }

  OutputFile output(files, plan);
  if (!plan.reads_only) {
    if (Outcome created = output.Create(guide.input()); created.Stopped()) {
      return created;
    }
  }

  // The line pass, over the text of the input and into the output's format (or nowhere, for a
  // run that only reads).
  FileSink output_file(files, output.handle());
  // With workers, a plain output is written behind the pass, on a thread of its own.
  const std::unique_ptr<ByteSink> behind =
      plan.workers > 1 && output_format == StreamFormat::Plain && !plan.reads_only
          ? MakeWriteBehindSink(output_file)
          : nullptr;
  const std::unique_ptr<ByteSink> sink =
      plan.reads_only ? std::make_unique<NullSink>()
                      : TextSink(output_format, behind ? *behind : output_file, -1, plan.workers);
  LineWriter writer(
      *sink, output_format == StreamFormat::Plain ? kOutputBlock : kCompressedOutputBlock, false);
  if (Status s = pass(guide.text(), writer); !s.ok()) return Outcome::Failed(s);
  if (end != nullptr && end->refusal) return Outcome{Status::Ok(), end->refusal, ""};

  // What a 0x1A left out: a result that lost text never takes the place of a whole file.
  std::string report;
  if (end != nullptr && end->end_mark.met) {
    EndMark& mark = end->end_mark;
    if (!plan.from_standard_input) {
      if (Status s = FindEndMarkAgain(files, plan, mark); !s.ok()) return Outcome::Failed(s);
    }
    if (mark.lost_text) {
      const std::string what = "Stopped at a 0x1A byte: " + std::to_string(mark.bytes_after) +
                               (mark.bytes_after == 1 ? " byte" : " bytes") + " after it " +
                               (mark.bytes_after == 1 ? "was" : "were") + " not copied";
      if (plan.replaces && !plan.reads_only) return Outcome::Refused(what);
      report = what + ".\r\n";
    }
  }

  // Close the input, then the output, which then takes its place.
  if (Status s = guide.Close(); !s.ok()) return Outcome::Failed(s);
  if (Status s = writer.Flush(); !s.ok()) return Outcome::Failed(s);
  if (Status s = sink->End(); !s.ok()) return Outcome::Failed(s);
  if (Progress* progress = guide.progress()) {
    if (Status s = progress->Clear(); !s.ok()) return Outcome::Failed(s);
  }
  if (!plan.reads_only) {
    if (Status s = output.Commit(); !s.ok()) return Outcome::Failed(s);
  }
  return Outcome{Status::Ok(), std::nullopt, report};
}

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

Status ReadSmallFile(FileSystem& files, const std::string& path, const SmallFile& kind,
                     std::string& text) {
  const size_t limit = kind.limit;
  const Step open = kind.open, read = kind.read, close = kind.close;
  OpenedFile file;
  if (Status s = files.OpenToRead(path, open, open, file); !s.ok()) return s;
  if (file.size > limit) return Status::Failed(read, kFileTooLarge);
  // Room for the whole file and one byte more, which tells its end without growing the text.
  text.resize(static_cast<size_t>(file.size) + 1);
  FileSource source(files, file.handle, read);
  size_t used = 0;
  for (;;) {
    if (used == text.size()) {  // the file grew since it was opened
      if (text.size() > limit) return Status::Failed(read, kFileTooLarge);
      text.resize(text.size() * 2);
    }
    size_t got = 0;
    if (Status s = source.Read(text.data() + used, text.size() - used, got); !s.ok()) return s;
    if (got == 0) break;
    used += got;
  }
  text.resize(used);
  return files.Close(file.handle, close);
}
