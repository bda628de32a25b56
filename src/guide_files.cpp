#include "guide_files.hpp"

#include <memory>

#include "codec.hpp"
#include "file_stream.hpp"

namespace {

// The output goes out in writes of 1 MiB: fewer, larger writes measured 3-5% faster than 256 KiB.
constexpr size_t kOutputBlock = 1024 * 1024;
// A compressor takes the text in any steps; smaller ones keep memory down.
constexpr size_t kCompressedOutputBlock = 256 * 1024;

}  // namespace

Outcome RewriteGuide(const Plan& plan, FileSystem& files, const GuidePass& pass) {
  // Open the input; only then create the output, which must not be the input itself.
  OpenedFile input;
  if (Status s = files.OpenToRead(plan.source, Step::OpenInput, Step::InspectInput, input);
      !s.ok()) {
    return Outcome::Failed(s);
  }

  // What the input holds is told by its first bytes, not by its name; a format the tool cannot
  // rewrite is refused before any output exists.
  FileSource input_file(files, input.handle);
  PeekedSource peeked(input_file);
  if (Status s = peeked.Peek(); !s.ok()) return Outcome::Failed(s);
  const StreamFormat input_format = DetectFormat(peeked.peeked());
  if (!CanRewrite(input_format)) {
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

  const std::string& written = plan.in_place ? plan.temporary : plan.destination;
  FileHandle output = kNoFile;
  if (Status s = files.CreateOutput(written, input, output); !s.ok()) return Outcome::Failed(s);

  // The line pass, over the text of the input and into the output's format.
  FileSink output_file(files, output);
  const std::unique_ptr<ByteSource> source = TextSource(input_format, peeked);
  const std::unique_ptr<ByteSink> sink = TextSink(output_format, output_file);
  LineReader reader(*source);
  LineWriter writer(
      *sink, output_format == StreamFormat::Plain ? kOutputBlock : kCompressedOutputBlock, false);
  if (Status s = pass(reader, writer); !s.ok()) return Outcome::Failed(s);

  // Close the input, then the output; an in-place result is made durable first.
  if (Status s = files.Close(input.handle, Step::CloseInput); !s.ok()) return Outcome::Failed(s);
  if (Status s = writer.Flush(); !s.ok()) return Outcome::Failed(s);
  if (Status s = sink->End(); !s.ok()) return Outcome::Failed(s);
  if (Status s = files.CommitOutput(output, plan.in_place, input); !s.ok())
    return Outcome::Failed(s);

  // An in-place run ends by putting the result in the input's place in one rename.
  if (plan.in_place) {
    if (Status s = files.RenameOver(plan.temporary, plan.source); !s.ok())
      return Outcome::Failed(s);
  }
  return Outcome{};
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
