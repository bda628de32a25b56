/*
 * Wires a guide's text into one of two routes, a parallel reader or a chain of sources each
 * reading from the one before, and leaves `pieces_` at its end; the queries ask whichever route
 * was built.
 */
#include "parallel/merge_guide.hpp"

#include "streams/read_ahead.hpp"

MergeGuide::MergeGuide(ByteSource& text, const ChannelMap& map, bool only_mapped,
                       const ProgrammeRules& rules, const MergeGuideShape& shape)
    : text_(text) {
  // A mapped guide takes the chain below even when workers are set.
  if (shape.repairs_only && shape.workers > 0 && text.ReadsAt()) {
    in_parallel_ = MakeGuidePiecesInParallel(text, shape.workers, rules.utf8,
                                             rules.write_out_declared, kTextBlock, shape.budget);
    pieces_ = in_parallel_.get();
    return;
  }
  lines_ = std::make_unique<LineEndSource>(text);
  ByteSource* source = lines_.get();
  if (shape.repairs_only) {
    // Repaired before it is read ahead.
    repaired_ = std::make_unique<RepairedText>(*source, true, rules.utf8, rules.write_out_declared);
    source = repaired_.get();
  }
  if (shape.stages) {
    ahead_ = MakeReadAheadSource(*source, kTextBlock);
    source = ahead_.get();
  }
  if (!shape.repairs_only) {
    mapped_ = std::make_unique<MappedText>(map, only_mapped, *source, rules);
    source = mapped_.get();
  }
  // Its tags are read ahead too, beside the merge's decisions.
  cut_ = MakePieceSource(*source, shape.stages, kLongestWholeElement,
                         mapped_ ? &mapped_->drop_log() : nullptr);
  pieces_ = cut_.get();
}

void MergeGuide::StopStages() {
  // The cutter goes first because it reads, directly or through `mapped_`, from `ahead_`. In the
  // chain this leaves `pieces_` dangling, while the line, repair and map objects stay for their
  // counts and end mark.
  cut_.reset();
  ahead_.reset();
}

RepairCounts MergeGuide::repairs() const {
  if (in_parallel_) return in_parallel_->repairs();
  return repaired_ ? repaired_->counts() : RepairCounts();
}

const EndMark& MergeGuide::end_mark() const {
  return in_parallel_ ? in_parallel_->end_mark() : lines_->end_mark();
}

ByteSource& MergeGuide::rest() {
  return in_parallel_ ? in_parallel_->rest() : text_;
}
