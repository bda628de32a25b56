#include "files/guide_text.hpp"

#include <string>

#include "xmltv/declared_encoding.hpp"
#include "xmltv/web_page.hpp"

namespace {

// A text of UTF-16 or UTF-32, which the line rules cannot cut: one that starts with its byte order
// mark, or, without one, whose first character but blanks is a '<' in such units. UTF-32 first,
// since its little-endian forms begin like UTF-16's.
struct WideText {
  std::string_view encoding;  // empty for none
  bool marked = false;
};

// Whether `text` begins with blanks and then a '<', each a unit of `width` bytes with the
// character at byte `at` of it and zeros in the rest.
bool WideUnits(std::string_view text, size_t width, size_t at) {
  for (size_t unit = 0; unit + width <= text.size(); unit += width) {
    for (size_t i = 0; i < width; ++i) {
      if (i != at && text[unit + i] != '\0') return false;
    }
    const char c = text[unit + at];
    if (c == '<') return true;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return false;
}

WideText WideEncoding(std::string_view text) {
  using namespace std::string_view_literals;
  if (text.starts_with("\xff\xfe\x00\x00"sv)) return {"UTF-32LE", true};
  if (text.starts_with("\x00\x00\xfe\xff"sv)) return {"UTF-32BE", true};
  if (text.starts_with("\xff\xfe"sv)) return {"UTF-16LE", true};
  if (text.starts_with("\xfe\xff"sv)) return {"UTF-16BE", true};
  if (WideUnits(text, 4, 0)) return {"UTF-32LE", false};
  if (WideUnits(text, 4, 3)) return {"UTF-32BE", false};
  if (WideUnits(text, 2, 0)) return {"UTF-16LE", false};
  if (WideUnits(text, 2, 1)) return {"UTF-16BE", false};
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
    if (!archive.refusal.empty()) return Outcome::Refused(label_ + " " + archive.refusal);
  } else if (!CanRewrite(format_)) {
    return Outcome::Refused(label_ + " is compressed as " + std::string(FormatName(format_)) +
                            ", which this tool cannot read");
  }
  // An xz text written back as xz decodes on one thread: the encoder's workers take what the
  // run may use of memory (the threaded decoder would want as much again).
  const bool xz_to_xz = format_ == StreamFormat::Xz &&
                        (plan_.in_place || FormatOfName(plan_.destination) == StreamFormat::Xz);
  decoded_ = archive.source ? std::move(archive.source)
                            : TextSource(format_, *peeked_, xz_to_xz ? 1 : plan_.codec_workers);
  // The text's own first bytes: an encoding the line rules cannot cut is refused too, and, in a
  // run that writes a guide by its elements, a web page (told by more of them).
  const bool by_elements = plan_.mode != Mode::OneChannel && plan_.mode != Mode::List;
  text_ = std::make_unique<PeekedSource>(*decoded_, by_elements ? PeekedSource::kLongestPeek : 16);
  if (Status s = text_->Peek(); !s.ok()) return Outcome::Failed(s);
  if (const WideText wide = WideEncoding(text_->peeked()); !wide.encoding.empty()) {
    // With its mark, iconv tells the byte order and drops the mark; without, it must be told.
    const std::string_view from = wide.marked ? wide.encoding.substr(0, 6) : wide.encoding;
    return Outcome::Refused(label_ + " is " + std::string(wide.encoding) +
                            " text, which this tool cannot read; convert it to UTF-8 first: "
                            "iconv -f " +
                            std::string(from) + " -t UTF-8");
  }
  encoding_ = DeclaredEncoding(text_->peeked());
  blank_ = text_->peeked().find_first_not_of(" \t\r\n") == std::string_view::npos;
  // An error page, a login page: what a server sends in its place is no guide.
  if (by_elements && IsWebPage(text_->peeked())) {
    return Outcome::Refused((name_.empty() ? plan_.source_name : name_) +
                            " is a web page, not a guide");
  }
  return Outcome{};
}

Status GuideText::Close() {
  if (!open_) return Status::Ok();
  open_ = false;
  return files_.Close(input_.handle, Step::CloseInput);
}
