// A merge's own steps: its guides in one encoding, a guide opened again for a look ahead, what
// followed a 0x1A in any of them. Each returns a value and never prints.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/run_plan.hpp"
#include "files/guide_files.hpp"
#include "files/guide_text.hpp"
#include "files/outcome.hpp"
#include "merge/merge_pass.hpp"
#include "platform/file_system.hpp"
#include "streams/byte_stream.hpp"
#include "streams/converted_text.hpp"
#include "streams/end_mark.hpp"

// A merge's guides in the output's encoding, that of the first guide whose text does not begin
// blank: each that declares another is converted as it is read (`texts` then names the
// conversion), and `report` says so ("Converted NAME from ISO-8859-1."). A refusal when the
// system cannot convert one.
struct MergeEncodings {
  std::string output = "UTF-8";
  std::vector<std::unique_ptr<ConvertedText>> converted;
  std::string report;
};
std::optional<Refusal> ConvertGuides(const Plan& plan, const PassEnd& end,
                                     std::vector<ByteSource*>& texts, MergeEncodings& encodings);
Refusal NoConversion(const Plan& plan, size_t g, const std::string& from, const std::string& to);

// A merge's guides before any is looked at ahead for its late channel elements: with standard
// input among them, which cannot wait for a second run, every file is to be looked at first;
// else a guide that turns out to have one stops the pass, to be looked at and the run made again.
MergeAhead NothingLookedAhead(const Plan& plan);

// Guide `g` of the plan (a file: standard input is never read twice) opened again from its
// start, for a look ahead beside the run: its text converted to `encoding` when it declares
// another, as the run converts it.
class GuideAgain {
 public:
  GuideAgain(const Plan& plan, FileSystem& files, size_t g);
  GuideAgain(const GuideAgain&) = delete;
  GuideAgain& operator=(const GuideAgain&) = delete;
  Outcome Open(const std::string& encoding);
  ByteSource& text() { return *text_; }
  Status Close() { return guide_.Close(); }

 private:
  const Plan& plan_;
  const size_t g_;
  Plan opens_;  // the plan, with the guide as its input
  GuideText guide_;
  std::unique_ptr<ConvertedText> converted_;
  ByteSource* text_ = nullptr;
};

// A merge's guides: what followed a 0x1A in any of them (`seen`, by guide, where its line rules
// stopped), counted from there to its text's end, into `end`.
Status NoteEndMarks(std::span<ByteSource* const> texts, std::span<const EndMark* const> seen,
                    PassEnd& end);
