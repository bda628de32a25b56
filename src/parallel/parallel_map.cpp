#include "parallel/parallel_map.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "streams/copy_steps.hpp"
#include "streams/lent_block.hpp"
#include "streams/line_ends.hpp"
#include "work/ordered_pool.hpp"
#include "work/spare_list.hpp"
#include "xmltv/guide_cuts.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;

// Bytes with the room a borrower may write in around them (ByteSource::Lend).
struct LendableText {
  std::unique_ptr<char[]> bytes;
  size_t capacity = 0;
  size_t size = 0;
  char* data() const { return bytes.get() + ByteSource::kLentHeadroom; }
  void Reserve(size_t wanted) {
    if (capacity >= wanted) return;
    bytes.reset(new char[ByteSource::kLentHeadroom + wanted + ByteSource::kLentPadding]);
    capacity = wanted;
  }
};

// A block of output, written by a worker's pass, that the run's writer hands on as it stands.
struct OutputBlock {
  std::unique_ptr<char[]> bytes;
  size_t used = 0, size = 0;
};

struct Piece {
  Status status;              // a failure to read, where it came in the text; no bytes then
  bool end = false;           // the text ended before it: no bytes
  bool at_cut = false;        // it begins where a new pass may begin
  bool ends_at_cut = false;   // so does the piece after it, or the text ends with it
  bool last = false;          // the text ends with it (the input's end, or a 0x1A in it)
  bool open = false;          // its last line goes on past it
  bool met_late = false;      // passed on its own, it met a channel the run may take on late
  bool met_end_mark = false;  // a 0x1A ended the text in it
  LendableText text;          // after the line rules
  // When the piece was passed on its own: the pass, as it stood at the piece's end, and what it
  // wrote, in the blocks of the run's writer.
  std::unique_ptr<MapPass> pass;
  std::vector<OutputBlock> output;
  // Between the read in turn and the rest of the work on the same worker: what was read.
  std::unique_ptr<char[]> raw;
  size_t raw_size = 0;
};

class ParallelMapPass {
 public:
  ParallelMapPass(const ChannelMap& map, bool only_mapped, ByteSource& text, int workers,
                  size_t block, size_t output_block, const LateChannels* late,
                  const ProgrammeRules& rules)
      : map_(map),
        late_(late),
        rules_(rules),
        only_mapped_(only_mapped),
        text_(text),
        block_(block),
        output_block_(output_block),
        reads_at_(text.ReadsAt()),
        reach_(std::min(text.ReadsAt() ? kCutAhead : kCutReach, block)),
        // What was read after the last cut, then a block more; or, read at offsets, the byte
        // before the piece, its block and what its end is looked for in.
        raw_size_(std::max(2 * block_, PieceAtRoom(block_, reach_)) + ByteSource::kLentPadding),
        // The workers of a run that may take channels on late pass by a map of their own, and
        // tell the channels met late by ids of their own, which nothing changes while they run:
        // the run's map and ids grow on the run's thread alone.
        frozen_(late != nullptr ? std::make_unique<Frozen>(Frozen{map, *late->known}) : nullptr),
        pieces_(
            OrderedPool<Piece>::Feed::Numbered, {workers, static_cast<size_t>(workers) + 2, 1},
            [this](uint64_t index, Piece& piece) { return Make(index, piece); },
            reads_at_ ? OrderedPool<Piece>::Make()
                      : [this](uint64_t, Piece& piece) { return ReadInTurn(piece); }) {}
  ParallelMapPass(const ParallelMapPass&) = delete;
  ParallelMapPass& operator=(const ParallelMapPass&) = delete;

  Status Run(LineWriter& out, MapCounts& counts);

 private:
  class Carry;
  class BlockSink;
  struct Worker;

  bool ReadInTurn(Piece& piece);
  bool Make(uint64_t index, Piece& piece);
  size_t ReadRawAt(Piece& piece, size_t index, char*& raw);
  void Rule(Piece& piece, char* raw, size_t size);
  void PassAlone(Piece& piece, Worker& worker);
  std::unique_ptr<Piece> Take();
  void Recycle(std::unique_ptr<Piece> piece);
  std::unique_ptr<char[]> SpareBlock();
  std::unique_ptr<char[]> Room();  // to read a piece into
  const ChannelMap& WorkersMap() const { return frozen_ ? frozen_->map : map_; }

  const ChannelMap& map_;
  const LateChannels* late_;
  const ProgrammeRules& rules_;
  const bool only_mapped_;
  ByteSource& text_;
  const size_t block_;
  const size_t output_block_;  // the run's writer's
  const bool reads_at_;        // each worker reads its own pieces, at their offsets
  const size_t reach_;
  const size_t raw_size_;
  // The map and the ids known as the run began, for its workers.
  struct Frozen {
    ChannelMap map;
    std::unordered_set<std::string> known;
  };
  const std::unique_ptr<Frozen> frozen_;

  // Reading in turn (ReadInTurn), one worker at a time.
  std::string carry_;         // read after the last cut
  bool carry_at_cut_ = true;  // the text begins where a new pass begins

  // The run's thread alone.
  bool speculating_ = true;    // pieces passed on their own count (the map has not grown)
  bool open_ = false;          // the last line of the piece taken last goes on past it
  bool end_mark_met_ = false;  // a 0x1A ended the text, in a piece taken

  // Shared with the workers, each safe on its own.
  std::atomic<bool> pass_alone_{true};  // worth doing: the run has not stopped speculating
  SpareList<Worker> workers_;
  SpareList<char[]> rooms_;         // of raw_size_ bytes
  SpareList<char[]> spare_blocks_;  // of output_block_ bytes
  OrderedPool<Piece> pieces_;       // last: its workers stop before the rest goes
};

// The text after a piece the run's thread carries its pass over: that piece, then those after
// it, until the pass rests where a piece passed on its own begins (that piece then waits, for
// Run) or the text ends.
class ParallelMapPass::Carry : public ByteSource {
 public:
  // From `first`, then `second` when there is one (a piece taken already), then the pieces
  // taken in turn.
  Carry(ParallelMapPass& run, const MapPass& pass, std::unique_ptr<Piece> first,
        std::unique_ptr<Piece> second)
      : run_(run), pass_(pass), current_(std::move(first)), second_(std::move(second)) {}
  ~Carry() override {
    if (current_) run_.Recycle(std::move(current_));
    if (second_) run_.Recycle(std::move(second_));
  }
  Carry(const Carry&) = delete;
  Carry& operator=(const Carry&) = delete;

  bool ended() const { return ended_; }
  std::unique_ptr<Piece> TakeWaiting() { return std::move(waiting_); }

  // Only lent from: the map pass takes Lend from a source that lends.
  Status Read(char*, size_t, size_t& got) override {
    got = 0;
    return Status::Failed(Step::ReadInput, EINVAL);
  }
  bool Lends() const override { return true; }
  Status Lend(char*& bytes, size_t& got) override {
    bytes = nullptr;
    got = 0;
    if (ended_ || waiting_) return Status::Ok();  // and so at every call after
    given_ = given_ || current_->text.size == 0;  // nothing to lend (a 0x1A at its start)
    while (given_) {                              // the piece lent last is used up
      if (current_->last) {
        ended_ = true;
        return Status::Ok();
      }
      std::unique_ptr<Piece> next = second_ ? std::move(second_) : run_.Take();
      if (!next->status.ok()) return next->status;
      if (next->end) {
        ended_ = true;
        return Status::Ok();
      }
      if (current_->ends_at_cut && next->pass && !next->met_late && run_.speculating_ &&
          pass_.AtRest()) {
        waiting_ = std::move(next);
        return Status::Ok();
      }
      run_.Recycle(std::move(current_));
      current_ = std::move(next);
      current_->pass.reset();
      given_ = current_->text.size == 0;  // nothing to lend: on to the next
    }
    given_ = true;
    bytes = current_->text.data();
    got = current_->text.size;
    return Status::Ok();
  }

 private:
  ParallelMapPass& run_;
  const MapPass& pass_;
  std::unique_ptr<Piece> current_;
  std::unique_ptr<Piece> second_;
  bool given_ = false;
  bool ended_ = false;
  std::unique_ptr<Piece> waiting_;
};

// Keeps the blocks a worker's writer fills as they are, in order.
class ParallelMapPass::BlockSink : public ByteSink {
 public:
  explicit BlockSink(ParallelMapPass& run) : run_(run) {}
  void Into(std::vector<OutputBlock>& blocks) { blocks_ = &blocks; }
  Status Write(std::string_view bytes) override {  // a long run of bytes, not in a block yet
    for (size_t at = 0; at < bytes.size();) {
      OutputBlock block{run_.SpareBlock(), std::min(bytes.size() - at, run_.output_block_),
                        run_.output_block_};
      std::memcpy(block.bytes.get(), bytes.data() + at, block.used);
      at += block.used;
      blocks_->push_back(std::move(block));
    }
    return Status::Ok();
  }
  Status Hand(std::unique_ptr<char[]>& buffer, size_t used, size_t size) override {
    if (size != run_.output_block_) return Write(std::string_view(buffer.get(), used));
    blocks_->push_back({std::move(buffer), used, size});
    buffer = run_.SpareBlock();
    return Status::Ok();
  }
  Status End() override { return Status::Ok(); }

 private:
  ParallelMapPass& run_;
  std::vector<OutputBlock>* blocks_ = nullptr;
};

// The room a worker reads and writes in, taken for a piece and given back after it.
struct ParallelMapPass::Worker {
  explicit Worker(ParallelMapPass& run)
      : sink(run), writer(sink, run.output_block_ - kCopyStep, false) {}
  BlockSink sink;
  LineWriter writer;
};

std::unique_ptr<char[]> ParallelMapPass::Room() {
  return rooms_.TakeOr([&] { return std::unique_ptr<char[]>(new char[raw_size_]); });
}

bool ParallelMapPass::ReadInTurn(Piece& piece) {
  piece.raw = Room();
  char* const raw = piece.raw.get();
  piece.at_cut = carry_at_cut_;
  size_t size = carry_.size();
  std::memcpy(raw, carry_.data(), size);
  carry_.clear();
  piece.raw_size = 0;
  // A whole block more, though a source may give less a call (a decoder).
  const size_t wanted = size + block_;
  while (size < wanted) {
    size_t got = 0;
    piece.status = text_.Read(raw + size, wanted - size, got);
    if (!piece.status.ok()) return false;
    if (got == 0) {
      piece.end = size == 0;
      piece.last = piece.ends_at_cut = true;
      piece.raw_size = size;
      return false;
    }
    size += got;
  }
  const size_t cut = LastCut(std::string_view(raw, size), reach_);
  carry_at_cut_ = piece.ends_at_cut = cut != npos;
  if (cut == npos) {
    piece.raw_size = size;
    return true;
  }
  carry_.assign(raw + cut, size - cut);
  piece.raw_size = cut;
  return true;
}

bool ParallelMapPass::Make(uint64_t index, Piece& piece) {
  std::unique_ptr<Worker> worker = workers_.TakeOr([&] { return std::make_unique<Worker>(*this); });
  // Read in turn already, or read here at the piece's offset.
  std::unique_ptr<char[]> raw = piece.raw ? std::move(piece.raw) : Room();
  char* bytes = raw.get();
  const size_t size = reads_at_ ? ReadRawAt(piece, index, bytes) : piece.raw_size;
  if (!piece.end && piece.status.ok()) {
    Rule(piece, bytes, size);
    // The last piece is passed by the run's thread, on the run's writer: a guide cut short
    // there loses the element it ends in, which that writer holds until the end.
    if (piece.at_cut && piece.ends_at_cut && !piece.last &&
        pass_alone_.load(std::memory_order_relaxed)) {
      PassAlone(piece, *worker);
    }
  }
  rooms_.Put(std::move(raw));
  workers_.Put(std::move(worker));
  return !(piece.last || piece.end || !piece.status.ok());
}

size_t ParallelMapPass::ReadRawAt(Piece& piece, size_t index, char*& raw) {
  const PieceAt at = ReadPieceAt(text_, index, block_, reach_, raw);
  piece.status = at.status;
  piece.end = at.end;
  piece.at_cut = at.at_cut;
  piece.ends_at_cut = at.ends_at_cut;
  piece.last = at.last;
  raw = at.bytes;
  return at.size;
}

void ParallelMapPass::Rule(Piece& piece, char* raw, size_t size) {
  LentBlock source(raw, size);
  LineEndSource lines(source, block_, piece.last);
  // Each byte a LF at worst, the last line's end, and the copy's step past them.
  const size_t capacity = 2 * size + 2 + kCopyStep;
  piece.text.Reserve(capacity);
  size_t n = 0;
  for (size_t got = 1; got > 0; n += got) {
    (void)lines.Read(piece.text.data() + n, capacity - n, got);  // from memory: never fails
  }
  piece.text.size = n;
  piece.open = size > 0 && raw[size - 1] != '\n';
  if (lines.MetEndMark()) {  // nothing after it is read
    piece.last = piece.ends_at_cut = true;
    piece.open = false;
    piece.met_end_mark = true;
  }
}

void ParallelMapPass::PassAlone(Piece& piece, Worker& worker) {
  BlockSink& sink = worker.sink;
  LineWriter& writer = worker.writer;
  piece.pass = std::make_unique<MapPass>(WorkersMap(), only_mapped_, rules_);
  // The channels it would ask about late are noted, and none is taken; so that what it left out
  // is counted, it asks.
  piece.met_late = false;
  if (late_ != nullptr) {
    piece.pass->TakeLate([&](const std::string& id) {
      piece.met_late = piece.met_late || frozen_->known.count(id) == 0;
      return false;
    });
  }
  sink.Into(piece.output);
  LentBlock source(piece.text.data(), piece.text.size);
  Status s = piece.pass->Pass(source, writer, false);
  if (s.ok()) s = writer.Flush();
  piece.pass->TakeLate(nullptr);
  if (!s.ok()) piece.pass.reset();  // in memory, this cannot fail; were it to, the piece is carried
}

std::unique_ptr<Piece> ParallelMapPass::Take() {
  std::unique_ptr<Piece> piece;
  if (Status s = pieces_.Take(piece); !s.ok() || !piece) {
    // A worker that could not start (nothing is taken after the last piece).
    piece = std::make_unique<Piece>();
    piece->status = s;
    piece->end = s.ok();
    return piece;
  }
  end_mark_met_ = end_mark_met_ || piece->met_end_mark;
  // The input ended with a line of no line end (the piece is empty: the text ended, or a 0x1A
  // begins it): it gets one, as the line rules give it.
  if ((piece->end || (piece->last && piece->text.size == 0)) && open_) {
    piece->end = false;
    piece->last = piece->ends_at_cut = true;
    piece->text.Reserve(2);
    std::memcpy(piece->text.data(), "\r\n", 2);
    piece->text.size = 2;
  }
  open_ = piece->open;
  return piece;
}

void ParallelMapPass::Recycle(std::unique_ptr<Piece> piece) {
  piece->status = Status::Ok();
  piece->end = piece->at_cut = piece->ends_at_cut = piece->last = piece->open = false;
  piece->met_late = piece->met_end_mark = false;
  piece->text.size = 0;
  piece->raw_size = 0;
  piece->pass.reset();
  for (OutputBlock& block : piece->output) spare_blocks_.Put(std::move(block.bytes));
  piece->output.clear();
  pieces_.GiveBack(std::move(piece));
}

std::unique_ptr<char[]> ParallelMapPass::SpareBlock() {
  return spare_blocks_.TakeOr([&] { return std::unique_ptr<char[]>(new char[output_block_]); });
}

Status ParallelMapPass::Run(LineWriter& out, MapCounts& counts) {
  counts = MapCounts();
  // The blocks of pieces passed on their own are guarded as what the passes here write is.
  out.GuardChildren();
  // The pass of the text written so far, and whether it rests where the next piece begins.
  std::unique_ptr<MapPass> pass;
  bool rest = true;
  // The piece passed on its own last, not yet written: should the text end in the piece after
  // it, it is passed again with that one by the run's thread, on the run's writer, which then
  // holds the element a download may have been cut short in, wherever it began.
  std::unique_ptr<Piece> previous;
  const auto write_previous = [&]() -> Status {
    if (!previous) return Status::Ok();
    if (pass) {
      counts.Add(pass->counts());
      previous->pass->TakeTailBefore(*pass);
      if (late_ != nullptr) previous->pass->TakeLeftOutBefore(*pass);
    }
    for (OutputBlock& block : previous->output) {
      if (Status s = out.WriteBlock(block.bytes, block.used, block.size); !s.ok()) return s;
    }
    pass = std::move(previous->pass);
    pass->UseMap(map_);  // what it goes on with may grow the map
    Recycle(std::move(previous));
    return Status::Ok();
  };
  std::unique_ptr<Piece> piece = Take();
  for (;;) {
    if (!piece->status.ok()) {
      if (Status s = write_previous(); !s.ok()) return s;
      return piece->status;
    }
    // A piece passed on its own counts where it began and ended at rest.
    if (!piece->end && rest && piece->pass && !piece->met_late && speculating_ &&
        piece->pass->AtRest()) {
      if (Status s = write_previous(); !s.ok()) return s;
      rest = piece->ends_at_cut;
      previous = std::move(piece);
      piece = Take();
      continue;
    }
    // The text ends here: the piece before is passed again, with this one after it.
    const bool again = previous && (piece->end || piece->last);
    if (!again) {
      if (Status s = write_previous(); !s.ok()) return s;
      if (piece->end) break;
    }
    if (!pass) pass = std::make_unique<MapPass>(map_, only_mapped_, rules_);
    piece->pass.reset();
    if (again) previous->pass.reset();
    // A pass that may take channels on late grows the run's map, which no worker reads.
    const size_t lines = map_.size();
    if (late_ != nullptr) pass->TakeLate(late_->take);
    Carry carry = again ? Carry(*this, *pass, std::move(previous), std::move(piece))
                        : Carry(*this, *pass, std::move(piece), nullptr);
    if (Status s = pass->Pass(carry, out, false); !s.ok()) return s;
    if (late_ != nullptr) {
      // What workers passed by the map before it grew no longer counts.
      speculating_ = speculating_ && map_.size() == lines;
      pass_alone_.store(speculating_, std::memory_order_relaxed);
    }
    if (carry.ended()) break;
    piece = carry.TakeWaiting();
    rest = true;
  }
  // The end of the text ends the last pass.
  if (!pass) pass = std::make_unique<MapPass>(map_, only_mapped_, rules_);
  if (late_ != nullptr) pass->TakeLate(late_->take);
  pass->TakeOpenedRoot(counts);
  LentBlock nothing(nullptr, 0);
  const Status s = pass->Pass(nothing, out, true);
  counts.Add(pass->counts());
  counts.end_mark = end_mark_met_;
  if (!s.ok()) return s;
  return pieces_.Stop();
}

}  // namespace

Status RunParallelMapPass(const ChannelMap& map, bool only_mapped, ByteSource& text,
                          LineWriter& out, const ParallelMapOptions& options, MapCounts& counts) {
  ParallelMapPass run(map, only_mapped, text, options.workers, options.block, out.BlockSize(),
                      options.late, options.rules ? *options.rules : MapPass::NoRules());
  return run.Run(out, counts);
}

Status RunMapPass(const ChannelMap& map, bool only_mapped, ByteSource& text, bool unread,
                  ByteSource& in_turn, LineWriter& out, const ParallelMapOptions& options,
                  MapCounts& counts) {
  if (options.workers > 0 && (unread || text.ReadsAt())) {
    return RunParallelMapPass(map, only_mapped, text, out, options, counts);
  }
  MapPass pass(map, only_mapped, options.rules ? *options.rules : MapPass::NoRules());
  if (options.late != nullptr) pass.TakeLate(options.late->take);
  const Status status = pass.Run(in_turn, out);
  counts = pass.counts();
  return status;
}
