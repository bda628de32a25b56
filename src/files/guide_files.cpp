#include "files/guide_files.hpp"

#include <memory>
#include <vector>

#include "codecs/codec.hpp"
#include "files/file_stream.hpp"
#include "files/guide_text.hpp"
#include "files/output_file.hpp"
#include "streams/aligned_sink.hpp"
#include "streams/end_mark.hpp"
#include "streams/write_behind.hpp"

namespace {

// The output goes out in writes of 1 MiB: fewer, larger writes are the faster (bench/README.md).
constexpr size_t kOutputBlock = 1024 * 1024;
// A compressor takes the text in any steps; smaller ones keep memory down.
constexpr size_t kCompressedOutputBlock = kTextBlock;

// Where the text of a run that only reads goes.
class NullSink : public ByteSink {
 public:
  Status Write(std::string_view) override { return Status::Ok(); }
  Status End() override { return Status::Ok(); }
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

Outcome RewriteGuideText(const Plan& plan, FileSystem& files, const TextPass& pass, PassEnd* end) {
  return RewriteGuideTexts(
      plan, files,
      [&](std::span<ByteSource* const> texts, LineWriter& writer) {
        return pass(*texts[0], writer);
      },
      end);
}

Outcome RewriteGuideTexts(const Plan& plan, FileSystem& files, const TextsPass& texts_pass,
                          PassEnd* end) {
  // Open the inputs; only then create the output, which must not be an input itself. Each
  // merged guide is opened by a plan of its own, in place only when the output replaces it.
  std::vector<Plan> plans(plan.merges.size() + 1, plan);
  std::vector<std::unique_ptr<GuideText>> guides;
  std::vector<ByteSource*> texts;
  for (size_t k = 0; k < plans.size(); ++k) {
    Plan& opens = plans[k];
    opens.in_place = plan.in_place && plan.replaced == k;
    if (k > 0) {
      opens.source = plan.merges[k - 1];
      opens.from_standard_input = opens.source == "-";
    }
    guides.push_back(std::make_unique<GuideText>(
        files, opens, k == 0 ? "Source file" : "Merged guide " + plan.merge_names[k - 1],
        plan.GuideName(k)));
    // Progress is shown for the first guide, which the run reads first and longest.
    if (Outcome opened = guides.back()->Open(k == 0 && plan.show_progress); opened.Stopped()) {
      return opened;
    }
    texts.push_back(&guides.back()->text());
  }
  if (end != nullptr) {
    for (const std::unique_ptr<GuideText>& opened : guides) {
      end->encodings.push_back(opened->encoding());
      end->blanks.push_back(opened->blank());
    }
  }
  GuideText& guide = *guides[0];
  const GuideText& replaced = *guides[plan.in_place ? plan.replaced : 0];
  const auto pass = [&](LineWriter& writer) { return texts_pass(texts, writer); };
  // A run of several outputs names the one a failure came to; the single-channel run reports
  // its failures as it always has.
  const auto failed = [&](Status s) {
    return plan.mode == Mode::OneChannel || !IsOutputStep(s.step)
               ? Outcome::Failed(s)
               : Outcome::WriteFailed(s, plan.destination);
  };
  // The output is compressed as its name asks; an in-place result keeps the input's format.
  const StreamFormat output_format =
      plan.in_place ? replaced.format() : FormatOfName(plan.destination);
  if (!CanRewrite(output_format)) {
    return Outcome::Refused("Destination file would be compressed as " +
                            std::string(FormatName(output_format)) +
                            ", which this tool cannot write");
  }

  OutputFile output(files, plan);
  if (!plan.reads_only) {
    if (Outcome created = output.Create(replaced.input()); created.Stopped()) {
      return created.failure.ok() ? created : failed(created.failure);
    }
  }

  // The line pass, over the text of the input and into the output's format (or nowhere, for a
  // run that only reads).
  FileSink output_file(files, output.handle(), Step::WriteOutput,
                       output.reserves() ? replaced.input().size : FileSink::kNoReserve);
  // A file, created here, is written in whole units from its start; a pipe takes what comes.
  const std::unique_ptr<AlignedSink> aligned =
      plan.to_standard_output ? nullptr : std::make_unique<AlignedSink>(output_file);
  ByteSink& file = aligned ? static_cast<ByteSink&>(*aligned) : output_file;
  // With workers, a plain output is written behind the pass, on a thread of its own.
  const std::unique_ptr<ByteSink> behind =
      plan.stages && output_format == StreamFormat::Plain && !plan.reads_only
          ? MakeWriteBehindSink(file)
          : nullptr;
  const std::unique_ptr<ByteSink> sink =
      plan.reads_only ? std::make_unique<NullSink>()
                      : TextSink(output_format, behind ? *behind : file, -1, plan.codec_workers);
  const std::unique_ptr<ByteSink> filter =
      end != nullptr && end->output_filter ? end->output_filter(*sink) : nullptr;
  ByteSink& top = filter ? *filter : *sink;
  LineWriter writer(
      top, output_format == StreamFormat::Plain ? kOutputBlock : kCompressedOutputBlock, false);
  if (Status s = pass(writer); !s.ok()) return failed(s);
  if (end != nullptr && end->refusal) return Outcome{Status::Ok(), end->refusal, "", ""};
  if (end != nullptr && end->run_again) return Outcome{};

  // What a 0x1A left out: a result that lost text never takes the place of a whole file.
  std::string report;
  if (end != nullptr && end->end_mark.met) {
    EndMark& mark = end->end_mark;
    if (!plan.from_standard_input && !end->end_mark_counted) {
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

  // Close the inputs, then the output, which then takes its place.
  for (const std::unique_ptr<GuideText>& input : guides) {
    if (Status s = input->Close(); !s.ok()) return Outcome::Failed(s);
  }
  if (Status s = writer.Flush(); !s.ok()) return failed(s);
  if (Status s = top.End(); !s.ok()) return failed(s);
  if (Progress* progress = guide.progress()) {
    if (Status s = progress->Clear(); !s.ok()) return Outcome::Failed(s);
  }
  // Every output is whole before any takes a file's place, the guide last: a failure of any
  // leaves every file as it was.
  if (!plan.reads_only) {
    if (Status s = output.Finish(); !s.ok()) return failed(s);
  }
  if (end != nullptr && end->other_outputs) {
    if (Outcome written = end->other_outputs(); written.Stopped()) return written;
  }
  if (end != nullptr && end->place_other_outputs) {
    if (Outcome placed = end->place_other_outputs(); placed.Stopped()) return placed;
  }
  if (!plan.reads_only) {
    if (Status s = output.Place(); !s.ok()) return failed(s);
  }
  return Outcome{Status::Ok(), std::nullopt, report, ""};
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
