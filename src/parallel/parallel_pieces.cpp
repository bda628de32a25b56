#include "parallel/parallel_pieces.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "merge/piece_cutter.hpp"
#include "merge/repaired_text.hpp"
#include "streams/lent_block.hpp"
#include "streams/line_ends.hpp"
#include "streams/offset_source.hpp"
#include "work/ordered_pool.hpp"
#include "work/spare_list.hpp"
#include "xmltv/guide_cuts.hpp"

namespace {

// One block, as a worker made it.
struct Made {
  Status status;
  bool end = false;   // the text ended before it
  bool last = false;  // the text ends with it
  // It began and ended where a new chain begins (or the text does): its pieces are those one
  // chain over the whole text gives.
  bool whole = false;
  uint64_t begin = 0, stop = 0;  // where its bytes lie in the text
  std::string root;              // (the first block) the root element's name
  std::vector<GuidePiece> pieces;
  RepairCounts repairs;
};

// How the text is read: in blocks of `size` bytes, each moved on to the first cut within
// `reach`.
struct Blocks {
  size_t size, reach;
  bool utf8;                // the text is UTF-8: its repairs mend bytes that are no UTF-8
  bool write_out_declared;  // its DOCTYPE does not go out: its entities are written out
  // The room a block is read into, with the padding a lending source owes its borrower.
  size_t Room() const { return PieceAtRoom(size, reach) + ByteSource::kLentPadding; }
};

// Reads block `index` of `text` into `raw` and gives it the line rules, the repairs and the cuts
// afresh: from the text's start for the first block, otherwise inside the root named `root`.
void MakeBlock(ByteSource& text, Blocks blocks, uint64_t index, const std::string& root, char* raw,
               Made& made) {
  std::vector<GuidePiece> spare = std::move(made.pieces);
  made.pieces.clear();
  const PieceAt at = ReadPieceAt(text, index, blocks.size, blocks.reach, raw);
  made.status = at.status;
  made.end = at.end;
  made.last = at.last;
  made.whole = false;
  made.repairs = RepairCounts();
  if (!at.status.ok() || at.end) return;
  made.begin = index * blocks.size - (index == 0 ? 0 : 1) + static_cast<uint64_t>(at.bytes - raw);
  made.stop = made.begin + at.size;
  LentBlock bytes(at.bytes, at.size);
  LineEndSource lines(bytes, kTextBlock, at.last);
  RepairedText repaired(lines, at.last, blocks.utf8, blocks.write_out_declared);
  Cutter cutter(repaired, index == 0 ? std::string() : root, at.last, true);
  do {
    GuidePiece piece;
    if (!spare.empty()) {
      piece = std::move(spare.back());
      spare.pop_back();
    }
    made.status = cutter.Cut(piece);  // from memory: never fails
    if (!made.status.ok()) return;
    made.pieces.push_back(std::move(piece));
  } while (!cutter.Ended());
  made.repairs = repaired.counts();
  made.whole = at.at_cut && !lines.MetEndMark() &&
               (at.last || (at.ends_at_cut && cutter.EndedAtRest() && repaired.AtRest()));
  if (index == 0) made.root = cutter.root();
}

// The room for blocks that wakes the workers waiting for it, at most.
constexpr size_t kWakeBatch = 4;

class PiecesInParallel : public GuidePiecesInParallel {
 public:
  PiecesInParallel(ByteSource& text, int workers, size_t block, bool utf8, bool write_out_declared,
                   WorkBudget* budget)
      : text_(text),
        blocks_{block, std::min(kCutAhead, block), utf8, write_out_declared},
        made_(OrderedPool<Made>::Feed::Numbered,
              {workers, static_cast<size_t>(workers) + 2,
               std::min<size_t>(kWakeBatch, (static_cast<size_t>(workers) + 2) / 2), budget},
              [this](uint64_t index, Made& made) { return MakeOnWorker(index + 1, made); }) {}
  PiecesInParallel(const PiecesInParallel&) = delete;
  PiecesInParallel& operator=(const PiecesInParallel&) = delete;

  Status Next(GuidePiece& piece) override;
  RepairCounts repairs() const override {
    RepairCounts counts = repairs_;
    if (repaired_) counts.Add(repaired_->counts());
    return counts;
  }
  const EndMark& end_mark() const override { return lines_ ? lines_->end_mark() : no_mark_; }
  ByteSource& rest() override { return rest_ ? static_cast<ByteSource&>(*rest_) : text_; }

 private:
  // Block `index` on a worker; false when none after it is wanted.
  bool MakeOnWorker(uint64_t index, Made& made);
  // The rest of the text from `offset` on, cut on this thread: its first piece.
  Status InTurnFrom(uint64_t offset, const std::string& root, GuidePiece& piece);

  ByteSource& text_;
  const Blocks blocks_;
  std::string root_;  // set before the workers start
  bool started_ = false;
  std::unique_ptr<Made> current_;  // the block whose pieces are being handed out
  Status failed_;                  // what ended the pieces early, answered from then on
  size_t handed_ = 0;
  RepairCounts repairs_;  // of the blocks taken
  // Once a block was not whole: the rest of the text, cut in turn.
  std::unique_ptr<OffsetSource> rest_;
  std::unique_ptr<LineEndSource> lines_;
  std::unique_ptr<RepairedText> repaired_;
  std::unique_ptr<Cutter> cutter_;
  EndMark no_mark_;
  // The rooms the workers read blocks into, one a worker at a time.
  SpareList<char[]> rooms_;
  // The blocks after the first, made on workers; they start when the second is asked for.
  OrderedPool<Made> made_;  // last: its workers stop before the rest goes
};

Status PiecesInParallel::Next(GuidePiece& piece) {
  if (!failed_.ok()) return failed_;
  if (cutter_) return cutter_->Cut(piece);
  if (!started_) {
    // The first block on this thread: the root's name it finds is where the others begin.
    started_ = true;
    current_ = std::make_unique<Made>();
    const std::unique_ptr<char[]> raw(new char[blocks_.Room()]);
    MakeBlock(text_, blocks_, 0, std::string(), raw.get(), *current_);
    if (!current_->status.ok()) return current_->status;
    if (current_->end || !current_->whole) return InTurnFrom(0, std::string(), piece);
    root_ = current_->root;
    repairs_.Add(current_->repairs);
  }
  while (handed_ == current_->pieces.size()) {
    if (current_->last) {  // nothing is asked after the last piece; were it, nothing follows
      piece.size = 0;
      piece.items.clear();
      piece.last = true;
      return Status::Ok();
    }
    // The workers start when the second block is asked for: a merge reads a guide's channel
    // section, mostly within the first, long before its programmes, and the blocks they made
    // meanwhile would wait in memory.
    const uint64_t stop = current_->stop;
    if (Status s = made_.Take(current_); !s.ok()) return failed_ = s;
    if (!current_->status.ok()) {
      failed_ = current_->status;
      (void)made_.Stop();
      return failed_;
    }
    if (current_->end || !current_->whole) {
      // From where the last whole block ended, as one chain would go on there.
      const uint64_t from = current_->end ? stop : current_->begin;
      if (Status s = made_.Stop(); !s.ok()) return failed_ = s;
      return InTurnFrom(from, root_, piece);
    }
    repairs_.Add(current_->repairs);
    handed_ = 0;
    // The last block: the workers are done, and every one of them must have started.
    if (current_->last) {
      if (Status s = made_.Stop(); !s.ok()) return failed_ = s;
    }
  }
  std::swap(piece, current_->pieces[handed_++]);  // the caller's old buffers go back with it
  return Status::Ok();
}

bool PiecesInParallel::MakeOnWorker(uint64_t index, Made& made) {
  std::unique_ptr<char[]> raw =
      rooms_.TakeOr([&] { return std::unique_ptr<char[]>(new char[blocks_.Room()]); });
  MakeBlock(text_, blocks_, index, root_, raw.get(), made);
  rooms_.Put(std::move(raw));
  return !(made.last || made.end || !made.whole || !made.status.ok());
}

Status PiecesInParallel::InTurnFrom(uint64_t offset, const std::string& root, GuidePiece& piece) {
  current_.reset();
  rest_ = std::make_unique<OffsetSource>(text_, offset);
  lines_ = std::make_unique<LineEndSource>(*rest_);
  repaired_ =
      std::make_unique<RepairedText>(*lines_, true, blocks_.utf8, blocks_.write_out_declared);
  cutter_ = root.empty() ? std::make_unique<Cutter>(*repaired_)
                         : std::make_unique<Cutter>(*repaired_, root, true, false);
  return cutter_->Cut(piece);
}

}  // namespace

std::unique_ptr<GuidePiecesInParallel> MakeGuidePiecesInParallel(ByteSource& text, int workers,
                                                                 bool utf8, bool write_out_declared,
                                                                 size_t block, WorkBudget* budget) {
  return std::make_unique<PiecesInParallel>(text, workers, block, utf8, write_out_declared, budget);
}
