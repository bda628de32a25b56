#include "files/guide_text.hpp"

#include <string>

namespace {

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

}  // namespace

Outcome GuideText::Open(bool show_progress) {
  if (Status s = plan_.from_standard_input
                     ? files_.InspectStandardInput(input_)
                     : files_.OpenToRead(plan_.source, Step::OpenInput, Step::InspectInput, input_);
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
      return Outcome::Refused(label_ +
                              " is a zip archive, which this tool reads from a file "
                              "only");
    }
    if (plan_.in_place) {
      return Outcome::Refused(label_ +
                              " is a zip archive, which this tool cannot write: give "
                              "another output (plain, or .gz or .xz)");
    }
    archive = CodecOf(format_).open_archive(plan_.source);
    if (!archive.failure.ok()) return Outcome::Failed(archive.failure);
    if (!archive.refusal.empty()) return Outcome::Refused(archive.refusal);
  } else if (!CanRewrite(format_)) {
    return Outcome::Refused(label_ + " is compressed as " + std::string(FormatName(format_)) +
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
    return Outcome::Refused(label_ + " is " + std::string(wide) +
                            " text, which this tool cannot read; convert it to UTF-8 first: "
                            "iconv -f " +
                            std::string(family) + " -t UTF-8");
  }
  return Outcome{};
}

Status GuideText::Close() {
  if (!open_) return Status::Ok();
  open_ = false;
  return files_.Close(input_.handle, Step::CloseInput);
}
