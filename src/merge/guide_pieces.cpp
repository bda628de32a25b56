#include "merge/guide_pieces.hpp"

#include <deque>

#include "merge/piece_cutter.hpp"
#include "work/ahead_stage.hpp"

namespace {

// Pieces cut as they are asked for.
class PiecesInTurn : public PieceSource {
 public:
  PiecesInTurn(ByteSource& text, size_t longest_whole, std::deque<size_t>* drop_log)
      : cutter_(text, longest_whole, drop_log) {}
  Status Next(GuidePiece& piece) override { return cutter_.Cut(piece); }

 private:
  Cutter cutter_;
};

// Pieces cut on a thread of its own, a few ahead; the buffers of pieces handed back are cut
// into again.
class PiecesAhead : public PieceSource {
 public:
  PiecesAhead(ByteSource& text, size_t longest_whole, std::deque<size_t>* drop_log)
      : cutter_(text, longest_whole, drop_log),
        stage_(kMostReady, [this](Ready& ready) { return CutNext(ready); }) {}

  Status Next(GuidePiece& piece) override {
    if (Status s = stage_.Take(current_); !s.ok()) final_ = s;
    if (!current_) {  // the pieces ended, or the stage could not start
      piece.size = 0;
      piece.items.clear();
      piece.last = true;
      return final_;
    }
    std::swap(piece, current_->piece);  // the caller's old buffers go back with it
    return current_->status;
  }

 private:
  static constexpr size_t kMostReady = 3;
  struct Ready {
    GuidePiece piece;
    Status status;
  };

  // On the stage's thread: false once the last piece, or a failure, is cut.
  bool CutNext(Ready& ready) {
    ready.status = cutter_.Cut(ready.piece);
    const bool over = !ready.status.ok() || ready.piece.last;
    if (over) final_ = ready.status;
    return !over;
  }

  Cutter cutter_;
  // What ended the pieces: set on the stage's thread with the last piece, read here once the
  // stage has handed that out.
  Status final_;
  std::unique_ptr<Ready> current_;
  AheadStage<Ready> stage_;  // last: it starts once the rest is made
};

}  // namespace

std::unique_ptr<PieceSource> MakePieceSource(ByteSource& text, bool ahead, size_t longest_whole,
                                             std::deque<size_t>* drop_log) {
  if (ahead) return std::make_unique<PiecesAhead>(text, longest_whole, drop_log);
  return std::make_unique<PiecesInTurn>(text, longest_whole, drop_log);
}
