#include "guide_files.hpp"

#include <memory>

#include "codec.hpp"
#include "file_stream.hpp"
#include "write_behind.hpp"

namespace {

// The output goes out in writes of 1 MiB: fewer, larger writes measured 3-5% faster than 256 KiB.
constexpr size_t kOutputBlock = 1024 * 1024;
// A compressor takes the text in any steps; smaller ones keep memory down.
constexpr size_t kCompressedOutputBlock = 256 * 1024;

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

// The output while it is written: a temporary file to rename at the end, or the destination
// itself. Whatever way the run ends before Commit, a temporary file goes.
class Output {
 public:
  Output(FileSystem& files, const Plan& plan) : files_(files), plan_(plan) {}
  ~Output() {
    if (created_temporary_) files_.RemoveTemporary(plan_.temporary, handle_, lock_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Creates it; a refusal when another run holds the temporary name or something else is there.
  Outcome Create(const OpenedFile& input) {
    if (plan_.to_standard_output) {
      handle_ = StandardOutput();
      return Outcome{};
    }
    if (plan_.direct) {
      return Outcome::Failed(files_.CreateOutput(plan_.destination, input, handle_));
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

// Where the text of a run that only reads goes.
class NullSink : public ByteSink {
 public:
  Status Write(std::string_view) override { return Status::Ok(); }
  Status End() override { return Status::Ok(); }
};

}  // namespace

Outcome RewriteGuide(const Plan& plan, FileSystem& files, const GuidePass& pass) {
  return RewriteGuideText(plan, files, [&](ByteSource& text, LineWriter& writer) {
    LineReader reader(text);
    return pass(reader, writer);
  });
}

Outcome RewriteGuideText(const Plan& plan, FileSystem& files, const TextPass& pass,
                         const std::optional<Refusal>* refused) {
  // Open the input; only then create the output, which must not be the input itself.
  OpenedFile input;
  if (Status s = plan.from_standard_input
                     ? files.InspectStandardInput(input)
                     : files.OpenToRead(plan.source, Step::OpenInput, Step::InspectInput, input);
      !s.ok()) {
    return Outcome::Failed(s);
  }

  // On a terminal, a run that lasts shows how far it has read (of the compressed size, for a
  // compressed input); the line is cleared at the end, whatever the end.
  FileSink terminal(files, StandardError(), Step::ConsoleWrite);
  std::optional<Progress> progress;
  if (plan.show_progress) progress.emplace(terminal, input.size);

  // What the input holds is told by its first bytes, not by its name; a format the tool cannot
  // rewrite is refused before any output exists.
  FileSource input_file(files, input.handle, Step::ReadInput, progress ? &*progress : nullptr,
                        input.regular && !plan.from_standard_input);
  PeekedSource peeked(input_file);
  if (Status s = peeked.Peek(); !s.ok()) return Outcome::Failed(s);
  const StreamFormat input_format = DetectFormat(peeked.peeked());
  // A zip archive is read by its path, from its directory at the end; it is never written, so a
  // run on it cannot be in place.
  ArchiveOpen archive;
  if (IsReadableArchive(input_format)) {
    if (plan.from_standard_input) {
      return Outcome::Refused(
          "Source file is a zip archive, which this tool reads from a file "
          "only");
    }
    if (plan.in_place) {
      return Outcome::Refused(
          "Source file is a zip archive, which this tool cannot write: give "
          "another output (plain, or .gz or .xz)");
    }
    archive = CodecOf(input_format).open_archive(plan.source);
    if (!archive.failure.ok()) return Outcome::Failed(archive.failure);
    if (!archive.refusal.empty()) return Outcome::Refused(archive.refusal);
  } else if (!CanRewrite(input_format)) {
    return Outcome::Refused("Source file is compressed as " +
                            std::string(FormatName(input_format)) +
                            ", which this tool cannot read");
  }
  // The output is compressed as its name asks; an in-place result keeps the input's format.
  const StreamFormat output_format = plan.in_place ? input_format : FormatOfName(plan.destination);
  if (!CanRewrite(output_format)) {
    return Outcome::Refused("Destination file would be compressed as " +
                            std::string(FormatName(output_format)) +
                            ", which this tool cannot write");
  }
  // The text's own first bytes: an encoding the line rules cannot cut is refused too.
  const std::unique_ptr<ByteSource> decoded =
      archive.source ? std::move(archive.source) : TextSource(input_format, peeked, plan.workers);
  PeekedSource text(*decoded);
  if (Status s = text.Peek(); !s.ok()) return Outcome::Failed(s);
  if (const std::string_view wide = WideEncoding(text.peeked()); !wide.empty()) {
    const std::string_view family = wide.substr(0, 6);
    return Outcome::Refused("Source file is " + std::string(wide) +
                            " text, which this tool cannot read; convert it to UTF-8 first: "
                            "iconv -f " +
                            std::string(family) + " -t UTF-8");
  }

  Output output(files, plan);
  if (!plan.reads_only) {
    if (Outcome created = output.Create(input); !created.failure.ok() || created.refusal) {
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
  if (Status s = pass(text, writer); !s.ok()) return Outcome::Failed(s);
  if (refused != nullptr && *refused) return Outcome{Status::Ok(), *refused, ""};

  // Close the input, then the output, which then takes its place. Standard input and output
  // stay open: they are the process's, not the run's.
  if (!plan.from_standard_input) {
    if (Status s = files.Close(input.handle, Step::CloseInput); !s.ok()) return Outcome::Failed(s);
  }
  if (Status s = writer.Flush(); !s.ok()) return Outcome::Failed(s);
  if (Status s = sink->End(); !s.ok()) return Outcome::Failed(s);
  if (progress) {
    if (Status s = progress->Clear(); !s.ok()) return Outcome::Failed(s);
  }
  if (plan.reads_only) return Outcome{};
  return Outcome::Failed(output.Commit());  // ok: a completed run
}

Outcome WriteWholeFile(const Plan& plan, FileSystem& files, std::string_view text) {
  Output output(files, plan);
  if (Outcome created = output.Create(OpenedFile{}); !created.failure.ok() || created.refusal) {
    return created;
  }
  FileSink sink(files, output.handle());
  if (Status s = sink.Write(text); !s.ok()) return Outcome::Failed(s);
  return Outcome::Failed(output.Commit());
}

Status ReadSmallFile(FileSystem& files, const std::string& path, size_t limit, Step open, Step read,
                     Step close, std::string& text) {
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
