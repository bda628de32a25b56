/*
 * Settles one encoding for all the guides of a merge, wraps those that differ in converters, and
 * opens a guide a second time for a look ahead. ConvertGuides runs first, since the encoding it
 * picks is the one GuideAgain::Open is given; NoteEndMarks runs after the pass has read the texts.
 */
#include "modes/merge_steps.hpp"

#include "xmltv/declared_encoding.hpp"

Refusal NoConversion(const Plan& plan, size_t g, const std::string& from, const std::string& to) {
  return Refusal{
      plan.GuideName(g) + " is in " + from + ", which this system cannot convert to " + to, false};
}

std::optional<Refusal> ConvertGuides(const Plan& plan, const PassEnd& end,
                                     std::vector<ByteSource*>& texts, MergeEncodings& encodings) {
  encodings.output = end.encodings.empty() ? std::string("UTF-8") : end.encodings[0];
  // The first guide that is not blank decides: with a blank one, then ISO-8859-1, then UTF-8, the
  // output is ISO-8859-1 and the third is converted. When all are blank, the first guide's
  // encoding stands.
  for (size_t g = 0; g < end.encodings.size(); ++g) {
    if (end.blanks[g]) continue;  // an empty download declares nothing
    encodings.output = end.encodings[g];
    break;
  }
  for (size_t g = 0; g < texts.size(); ++g) {
    if (SameEncoding(end.encodings[g], encodings.output)) continue;
    std::unique_ptr<Recoder> recoder = OpenRecoder(end.encodings[g], encodings.output);
    if (!recoder) return NoConversion(plan, g, end.encodings[g], encodings.output);
    // `encodings` owns the converter while `texts` gets a bare pointer to it, so `encodings` must
    // outlive every reader of `texts`.
    encodings.converted.push_back(std::make_unique<ConvertedText>(*texts[g], std::move(recoder)));
    texts[g] = encodings.converted.back().get();
    encodings.report += "Converted " + plan.GuideName(g) + " from " + end.encodings[g] + ".\r\n";
  }
  return std::nullopt;
}

MergeAhead NothingLookedAhead(const Plan& plan) {
  // Guide 0 is the plan's source and guide g is merges[g - 1], hence one more than the merges.
  const size_t n = plan.merges.size() + 1;
  MergeAhead ahead;
  ahead.scanned.assign(n, false);
  ahead.late.assign(n, {});
  // True only when no guide is standard input; otherwise the callers look at the files before the
  // pass.
  ahead.stop_at_unscanned =
      !plan.from_standard_input && std::count(plan.merges.begin(), plan.merges.end(), "-") == 0;
  return ahead;
}

namespace {

Plan OpeningGuide(const Plan& plan, size_t g) {
  Plan opens = plan;
  opens.in_place = false;
  opens.from_standard_input = false;
  if (g > 0) opens.source = plan.merges[g - 1];
  return opens;
}

}  // namespace

GuideAgain::GuideAgain(const Plan& plan, FileSystem& files, size_t g)
    : plan_(plan),
      g_(g),
      opens_(OpeningGuide(plan, g)),
      guide_(files, opens_, "Merged guide", plan.GuideName(g)) {}

Outcome GuideAgain::Open(const std::string& encoding) {
  if (Outcome opened = guide_.Open(false); opened.Stopped()) return opened;
  text_ = &guide_.text();
  if (!SameEncoding(guide_.encoding(), encoding)) {
    std::unique_ptr<Recoder> recoder = OpenRecoder(guide_.encoding(), encoding);
    if (!recoder) {
      return Outcome{Status::Ok(), NoConversion(plan_, g_, guide_.encoding(), encoding), "", ""};
    }
    converted_ = std::make_unique<ConvertedText>(*text_, std::move(recoder));
    text_ = converted_.get();
  }
  return Outcome::Of(Status::Ok());
}

Status NoteEndMarks(std::span<ByteSource* const> texts, std::span<const EndMark* const> seen,
                    PassEnd& end) {
  for (size_t g = 0; g < texts.size(); ++g) {
    if (!seen[g]->met) continue;
    // Counting changes the mark and `seen` is const, so a copy is counted. The totals add up over
    // guides: 10 bytes after one mark and 5 after another give 15.
    EndMark mark = *seen[g];
    if (Status s = CountRestAfterMark(*texts[g], mark); !s.ok()) return s;
    end.end_mark.met = true;
    end.end_mark.bytes_after += mark.bytes_after;
    end.end_mark.lost_text = end.end_mark.lost_text || mark.lost_text;
  }
  return Status::Ok();
}
