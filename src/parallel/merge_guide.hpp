// One guide of a merge, from its decoded text to the pieces the merge takes. Its line ends are
// made CR LF, then it is repaired alone, or passed through the map and the programme rules; its
// text is read ahead and its pieces are cut ahead, each on a stage (`stages`). A guide repaired
// alone, from a file that reads at offsets, is instead read in blocks, each given its line
// rules, repairs and cuts on `workers` workers (GuidePiecesInParallel).
#pragma once

#include <memory>

#include "map_pass/programme_rules.hpp"
#include "maps/channel_map.hpp"
#include "merge/guide_pieces.hpp"
#include "merge/mapped_text.hpp"
#include "merge/repaired_text.hpp"
#include "parallel/parallel_pieces.hpp"
#include "streams/byte_stream.hpp"
#include "streams/end_mark.hpp"
#include "streams/line_ends.hpp"

struct MergeGuideShape {
  bool repairs_only = true;      // no map and no programme rule but the repairs
  bool stages = false;           // read ahead and cut ahead (never for a pipe)
  int workers = 0;               // for a guide repaired alone that reads at offsets; 0: none
  WorkBudget* budget = nullptr;  // the places its workers share with the other guides'
};

class MergeGuide {
 public:
  // `map` and `rules` are used while the guide is read; with `repairs_only`, only the rules'
  // repairs (its `utf8` and `write_out_declared`).
  MergeGuide(ByteSource& text, const ChannelMap& map, bool only_mapped, const ProgrammeRules& rules,
             const MergeGuideShape& shape);
  MergeGuide(const MergeGuide&) = delete;
  MergeGuide& operator=(const MergeGuide&) = delete;

  PieceSource& pieces() { return *pieces_; }
  // Ends the stages that read ahead, once the merge is done with the pieces.
  void StopStages();
  // What the repairs did (a guide repaired alone), once the pieces are done.
  RepairCounts repairs() const;
  // The map pass of a guide that is not repaired alone, or null.
  const MappedText* mapped() const { return mapped_.get(); }
  // The 0x1A that ended the text, if one did, and where the text goes on after where the line
  // rules stopped, to count what follows it.
  const EndMark& end_mark() const;
  ByteSource& rest();

 private:
  ByteSource& text_;
  std::unique_ptr<GuidePiecesInParallel> in_parallel_;
  std::unique_ptr<LineEndSource> lines_;
  std::unique_ptr<RepairedText> repaired_;
  std::unique_ptr<ByteSource> ahead_;
  std::unique_ptr<MappedText> mapped_;
  std::unique_ptr<PieceSource> cut_;
  PieceSource* pieces_ = nullptr;
};
