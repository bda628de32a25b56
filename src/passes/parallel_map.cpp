#include "passes/parallel_map.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "passes/guide_cuts.hpp"
#include "platform/platform.hpp"
#include "streams/copy_steps.hpp"
#include "streams/lent_block.hpp"
#include "streams/line_ends.hpp"
#include "streams/worker_threads.hpp"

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
struct Block {
  std::unique_ptr<char[]> bytes;
  size_t used = 0, size = 0;
};

struct Piece {
  Status status;             // a failure to read, where it came in the text; no bytes then
  bool end = false;          // the text ended before it: no bytes
  bool at_cut = false;       // it begins where a new pass may begin
  bool ends_at_cut = false;  // so does the piece after it, or the text ends with it
  bool last = false;         // the text ends with it (the input's end, or a 0x1A in it)
  bool open = false;         // its last line goes on past it
  bool met_late = false;     // passed on its own, it met a channel the run may take on late
  LendableText text;         // after the line rules
  // When the piece was passed on its own: the pass, as it stood at the piece's end, and what it
  // wrote, in the blocks of the run's writer.
  std::unique_ptr<MapPass> pass;
  std::vector<Block> output;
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
        most_ahead_(static_cast<size_t>(workers) + 2) {
    threads_.Start(workers, [this] { Work(); });
  }
  ~ParallelMapPass() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    threads_.Join();
  }
  ParallelMapPass(const ParallelMapPass&) = delete;
  ParallelMapPass& operator=(const ParallelMapPass&) = delete;

  Status Run(LineWriter& out, MapCounts& counts);

 private:
  class Carry;
  class BlockSink;

  void Work();
  size_t ReadRaw(Piece& piece, char* raw);
  size_t ReadRawAt(Piece& piece, size_t index, char*& raw);
  void Rule(Piece& piece, char* raw, size_t size);
  void PassAlone(Piece& piece, BlockSink& sink, LineWriter& writer);
  std::unique_ptr<Piece> Take();
  void Recycle(std::unique_ptr<Piece> piece);
  std::unique_ptr<char[]> SpareBlock();
  void RecycleBlock(std::unique_ptr<char[]> bytes);

  const ChannelMap& map_;
  const LateChannels* late_;
  const ProgrammeRules& rules_;
  const bool only_mapped_;
  ByteSource& text_;
  const size_t block_;
  const size_t output_block_;  // the run's writer's
  const bool reads_at_;        // each worker reads its own pieces, at their offsets
  const size_t reach_;
  const size_t most_ahead_;  // pieces read and not yet taken

  // Reading in order, one worker at a time.
  std::mutex read_mutex_;
  std::string carry_;         // read after the last cut
  bool carry_at_cut_ = true;  // the text begins where a new pass begins
  bool read_over_ = false;    // the end or a failure was met

  // The run's thread alone.
  bool speculating_ = true;  // pieces passed on their own count (the map has not grown)
  size_t taken_ = 0;
  bool open_ = false;  // the last line of the piece taken last goes on past it

  // Shared.
  std::mutex mutex_;
  std::condition_variable room_, done_;
  size_t next_ = 0;        // the index of the next piece to read
  size_t first_open_ = 0;  // pieces before this have been taken
  std::map<size_t, std::unique_ptr<Piece>> ready_;
  std::vector<std::unique_ptr<Piece>> spare_;
  std::vector<std::unique_ptr<char[]>> spare_blocks_;  // of output_block_ bytes
  bool end_mark_met_ = false;                          // a 0x1A ended the text
  bool alone_ok_ = true;      // workers pass pieces on their own (not while the map may grow)
  size_t passing_alone_ = 0;  // workers doing so
  std::condition_variable alone_done_;
  size_t last_index_ = SIZE_MAX;  // read at offsets: the text ends in this piece or before
  bool stopping_ = false;
  WorkerThreads threads_;  // last: started when the rest is ready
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
  void Into(std::vector<Block>& blocks) { blocks_ = &blocks; }
  Status Write(std::string_view bytes) override {  // a long run of bytes, not in a block yet
    for (size_t at = 0; at < bytes.size();) {
      Block block{run_.SpareBlock(), std::min(bytes.size() - at, run_.output_block_),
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
  std::vector<Block>* blocks_ = nullptr;
};

void ParallelMapPass::Work() {
  KeepSignalsFromThisThread();
  // What was read after the last cut, then a block more; or, read at offsets, the byte before
  // the piece, its block and what its end is looked for in.
  const size_t raw_size = std::max(2 * block_, PieceAtRoom(block_, reach_));
  const std::unique_ptr<char[]> raw(new char[raw_size + ByteSource::kLentPadding]);
  // What its passes write, into blocks of the run's writer's size.
  BlockSink sink(*this);
  LineWriter writer(sink, output_block_ - kCopyStep, false);
  for (;;) {
    std::unique_ptr<Piece> piece;
    size_t index = 0, size = 0;
    char* bytes = raw.get();
    // Pieces are read in the order of their indexes, one at a time, unless at offsets.
    std::unique_lock<std::mutex> reading(read_mutex_, std::defer_lock);
    if (!reads_at_) reading.lock();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] { return stopping_ || next_ - first_open_ < most_ahead_; });
      if (stopping_ || read_over_ || end_mark_met_ || next_ > last_index_) return;
      index = next_++;
      if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!piece) piece = std::make_unique<Piece>();
    size = reads_at_ ? ReadRawAt(*piece, index, bytes) : ReadRaw(*piece, bytes);
    if (reading.owns_lock()) reading.unlock();
    if (!piece->end && piece->status.ok()) {
      Rule(*piece, bytes, size);
      // The last piece is passed by the run's thread, on the run's writer: a guide cut short
      // there loses the element it ends in, which that writer holds until the end.
      bool alone = piece->at_cut && piece->ends_at_cut && !piece->last;
      if (alone) {
        std::lock_guard<std::mutex> lock(mutex_);
        alone = alone_ok_;
        passing_alone_ += alone ? 1 : 0;
      }
      if (alone) {
        PassAlone(*piece, sink, writer);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          --passing_alone_;
        }
        alone_done_.notify_all();
      }
    }
    bool awaited = false;  // the run's thread waits for this piece, not for one before it
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (piece->last || piece->end || !piece->status.ok()) {
        last_index_ = std::min(last_index_, index);
      }
      ready_[index] = std::move(piece);
      awaited = index == first_open_;
    }
    // Waking it for a piece it does not wait for would cost it a switch for nothing.
    if (awaited) done_.notify_one();
  }
}

size_t ParallelMapPass::ReadRaw(Piece& piece, char* raw) {
  piece.at_cut = carry_at_cut_;
  size_t size = carry_.size();
  std::memcpy(raw, carry_.data(), size);
  carry_.clear();
  // A whole block more, though a source may give less a call (a decoder).
  const size_t wanted = size + block_;
  while (size < wanted) {
    size_t got = 0;
    piece.status = text_.Read(raw + size, wanted - size, got);
    if (!piece.status.ok()) {
      read_over_ = true;
      return 0;
    }
    if (got == 0) {
      read_over_ = true;
      piece.end = size == 0;
      piece.last = piece.ends_at_cut = true;
      return size;
    }
    size += got;
  }
  const size_t cut = LastCut(std::string_view(raw, size), reach_);
  carry_at_cut_ = piece.ends_at_cut = cut != npos;
  if (cut == npos) return size;
  carry_.assign(raw + cut, size - cut);
  return cut;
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
    std::lock_guard<std::mutex> lock(mutex_);
    end_mark_met_ = true;
  }
}

void ParallelMapPass::PassAlone(Piece& piece, BlockSink& sink, LineWriter& writer) {
  piece.pass = std::make_unique<MapPass>(map_, only_mapped_, rules_);
  // The channels it would ask about late are noted, and none is taken; so that what it left out
  // is counted, it asks.
  piece.met_late = false;
  if (late_ != nullptr) {
    piece.pass->TakeLate([&](const std::string& id) {
      piece.met_late = piece.met_late || late_->known->count(id) == 0;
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
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return ready_.count(taken_) != 0; });
    auto found = ready_.find(taken_);
    piece = std::move(found->second);
    ready_.erase(found);
    first_open_ = ++taken_;
  }
  room_.notify_one();  // one piece more may be read: one worker is enough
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
  piece->met_late = false;
  piece->text.size = 0;
  piece->pass.reset();
  for (Block& block : piece->output) RecycleBlock(std::move(block.bytes));
  piece->output.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  spare_.push_back(std::move(piece));
}

std::unique_ptr<char[]> ParallelMapPass::SpareBlock() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_blocks_.empty()) {
      std::unique_ptr<char[]> bytes = std::move(spare_blocks_.back());
      spare_blocks_.pop_back();
      return bytes;
    }
  }
  return std::unique_ptr<char[]>(new char[output_block_]);
}

void ParallelMapPass::RecycleBlock(std::unique_ptr<char[]> bytes) {
  if (!bytes) return;
  std::lock_guard<std::mutex> lock(mutex_);
  spare_blocks_.push_back(std::move(bytes));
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
    for (Block& block : previous->output) {
      if (Status s = out.WriteBlock(block.bytes, block.used, block.size); !s.ok()) return s;
    }
    pass = std::move(previous->pass);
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
    // A pass that may take channels on late changes the map: no worker passes meanwhile.
    const size_t lines = map_.size();
    if (late_ != nullptr) {
      std::unique_lock<std::mutex> lock(mutex_);
      alone_ok_ = false;
      alone_done_.wait(lock, [&] { return passing_alone_ == 0; });
      pass->TakeLate(late_->take);
    }
    Carry carry = again ? Carry(*this, *pass, std::move(previous), std::move(piece))
                        : Carry(*this, *pass, std::move(piece), nullptr);
    if (Status s = pass->Pass(carry, out, false); !s.ok()) return s;
    if (late_ != nullptr) {
      // What workers passed by the map before it grew no longer counts.
      speculating_ = speculating_ && map_.size() == lines;
      std::lock_guard<std::mutex> lock(mutex_);
      alone_ok_ = speculating_;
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
  std::lock_guard<std::mutex> lock(mutex_);
  counts.end_mark = end_mark_met_;
  return s;
}

}  // namespace

Status RunParallelMapPass(const ChannelMap& map, bool only_mapped, ByteSource& text,
                          LineWriter& out, const ParallelMapOptions& options, MapCounts& counts) {
  ParallelMapPass run(map, only_mapped, text, options.workers, options.block, out.BlockSize(),
                      options.late, options.rules ? *options.rules : MapPass::NoRules());
  return run.Run(out, counts);
}
