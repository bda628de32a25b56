#include "merge/merge_pass.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "merge/merge_rules.hpp"
#include "xmltv/xml_text.hpp"

namespace {

// What becomes of the text between elements: written, dropped, or held (a guide's opening,
// until the guide shows an element: an empty guide gives none of it).
enum class Between { Write, Drop, Hold };

// One guide's pieces, walked at its root's level: the channel and programme elements, the text
// between them, the root's end. Everything of the piece before `emit_` is written, dropped or
// held.
class GuideWalk {
 public:
  GuideWalk(PieceSource& pieces, LineWriter& out) : pieces_(pieces), out_(out) {}

  struct Found {
    enum Kind { Channel, Programme, RootEnd, End } kind = End;
    PieceItem item;
    // Where the blanks before it on its line begin, when it has its line to itself (what stood
    // before it there was left out with an element, or is blanks); else its '<'.
    size_t line_start = 0;
    bool own_line = false;
  };

  // The next channel or programme element, the root's end tag or the end of the text; the
  // text before it that a piece ends with is handled as `between` says. False on a failure.
  bool Next(Found& found, Between between);
  // A value of the found element, references read back (into `scratch` when it has any). It
  // holds until the walk goes on.
  std::string_view Value(const PieceItem::Value& value, std::string& scratch) const;
  // The text before the found element's line, as `between` says; then the element, written
  // with the blanks before it on its line (and, where the text between is dropped, a line end
  // after it), or dropped, with its line when it had the line to itself.
  bool Pass(const Found& found, bool keep, Between between);
  // The text before the found element's line, as `between` says, and nothing more.
  // What waits to be written is written: another guide may write next.
  bool Settle(const Found& found, Between between) {
    return Handle(found.line_start, between) && Flush();
  }
  // After Settle: the rest of the text, read to its end and added to `tail`, or dropped when
  // it is null.
  bool Finish(std::string* tail);

  Status status() const { return status_; }
  // The children the text's writer left out of the programmes written.
  size_t dropped() const { return dropped_; }
  std::string& held() { return held_; }
  bool cut_short() const { return piece_.last && piece_.cut_short; }
  bool cut_kept() const { return piece_.last && piece_.cut_kept; }

 private:
  // The bytes [emit_, to) of the piece written, dropped or held, as `how` says.
  bool Handle(size_t to, Between how);
  // The next piece, after the rest of this one is handled as `how` says; false at a failure.
  bool Fetch(Between how);
  // Past the blanks and the line end that follow an element left out, perhaps in the next
  // piece.
  void DropLineRest();
  // After the element `item` ends, left out: the rest of its line goes with it when it had the
  // line to itself.
  void LeaveLineRest(const PieceItem& item, bool own_line);
  // The rest of the element found last, which went on past its piece, taken as it was.
  bool TakeRest(const PieceItem& rest);
  // Writes the run of the piece waiting to be written; false on a failure.
  bool Flush();
  // Writes `bytes` after that run.
  bool Write(std::string_view bytes);

  PieceSource& pieces_;
  LineWriter& out_;
  Status status_;
  GuidePiece piece_;
  bool started_ = false;
  size_t next_item_ = 0;
  size_t emit_ = 0;  // the first byte of the piece not written, dropped or held
  bool emit_at_line_start_ = true;
  // The bytes of the piece to be written, [pending_begin_, pending_end_): what is kept joins
  // into one run until a byte is left out or the piece ends, and a piece kept whole goes to the
  // writer as it stands, uncopied.
  size_t pending_begin_ = 0, pending_end_ = 0;
  bool dropping_line_rest_ = false;
  std::string held_;
  size_t dropped_ = 0;
  // An element that goes on past its piece: how its rest is taken, and, kept, whether a line
  // end follows it (the text between is dropped); left out, whether it had its line to itself.
  enum class Rest { None, Keep, Drop } rest_ = Rest::None;
  bool rest_line_end_ = false, rest_own_line_ = false;
};

bool GuideWalk::Handle(size_t to, Between how) {
  if (to <= emit_) return true;
  const std::string_view bytes(piece_.text().data() + emit_, to - emit_);
  if (how == Between::Write) {
    if (pending_end_ != emit_) {
      if (!Flush()) return false;
      pending_begin_ = emit_;
    }
    pending_end_ = to;
  } else if (how == Between::Hold) {
    held_.append(bytes);
  }
  emit_at_line_start_ = bytes.back() == '\n';
  emit_ = to;
  return status_.ok();
}

bool GuideWalk::Flush() {
  if (pending_end_ > pending_begin_) {
    status_ = out_.WriteText(piece_.text().substr(pending_begin_, pending_end_ - pending_begin_));
  }
  pending_begin_ = pending_end_;
  return status_.ok();
}

bool GuideWalk::Write(std::string_view bytes) {
  if (!Flush()) return false;
  status_ = out_.WriteText(bytes);
  return status_.ok();
}

bool GuideWalk::Fetch(Between how) {
  if (started_) {
    if (!Handle(piece_.text().size(), how)) return false;
    if (pending_begin_ == 0 && pending_end_ == piece_.size && piece_.size > 0) {
      // Kept whole: the writer takes the piece's buffer, and gives back one for the next.
      status_ = out_.WriteBlock(piece_.buffer, piece_.size, piece_.capacity);
      if (!status_.ok()) return false;
    } else if (!Flush()) {
      return false;
    }
  }
  started_ = true;
  status_ = pieces_.Next(piece_);
  next_item_ = 0;
  emit_ = 0;
  pending_begin_ = pending_end_ = 0;
  if (!status_.ok()) return false;
  if (dropping_line_rest_) DropLineRest();
  return true;
}

void GuideWalk::DropLineRest() {
  const std::string_view text = piece_.text();
  size_t p = emit_;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  // A CR always comes with its LF: the line rules wrote them.
  dropping_line_rest_ = p == text.size() && !piece_.last;
  if (p + 1 < text.size() && text[p] == '\r' && text[p + 1] == '\n') p += 2;
  // What follows starts where the element's line started.
  emit_ = p;
  emit_at_line_start_ = true;
}

bool GuideWalk::Next(Found& found, Between between) {
  if (!started_ && !Fetch(between)) return false;
  for (;;) {
    while (next_item_ == piece_.items.size()) {
      if (piece_.last) {
        found.kind = Found::End;
        found.line_start = piece_.text().size();
        return true;
      }
      if (!Fetch(between)) return false;
    }
    if (!piece_.items[next_item_].rest) break;
    if (!TakeRest(piece_.items[next_item_++])) return false;
  }
  // The bytes a pass looks at, a few elements ahead: the text was written on another core, and
  // each element's ends would otherwise be a wait of their own.
  constexpr size_t kAhead = 4;
  if (next_item_ + 2 * kAhead < piece_.items.size()) {
    __builtin_prefetch(&piece_.items[next_item_ + 2 * kAhead]);
    const PieceItem& ahead = piece_.items[next_item_ + kAhead];
    __builtin_prefetch(piece_.buffer.get() + ahead.blanks);
    __builtin_prefetch(piece_.buffer.get() + ahead.end - 1);
  }
  const PieceItem& item = piece_.items[next_item_++];
  found.item = item;
  found.kind = item.kind == PieceItem::Channel     ? Found::Channel
               : item.kind == PieceItem::Programme ? Found::Programme
                                                   : Found::RootEnd;
  found.own_line = item.starts_line || (item.blanks <= emit_ && emit_at_line_start_);
  found.line_start = found.own_line ? std::max<size_t>(item.blanks, emit_) : item.at;
  return true;
}

std::string_view GuideWalk::Value(const PieceItem::Value& value, std::string& scratch) const {
  const std::string_view text(piece_.text().data() + value.begin, value.end - value.begin);
  if (!value.escaped) return text;
  scratch = UnescapeXml(text);
  return scratch;
}

bool GuideWalk::Pass(const Found& found, bool keep, Between between) {
  if (!Handle(found.line_start, between)) return false;
  if (keep) {
    if (!Handle(found.item.end, Between::Write)) return false;
    dropped_ += found.item.dropped;
    if (found.item.open) {
      rest_ = Rest::Keep;
      rest_line_end_ = between == Between::Drop;
      return true;
    }
    return between != Between::Drop || Write("\r\n");
  }
  emit_ = found.item.end;
  emit_at_line_start_ = false;
  if (found.item.open) {
    rest_ = Rest::Drop;
    rest_own_line_ = found.own_line;
    return true;
  }
  LeaveLineRest(found.item, found.own_line);
  return true;
}

void GuideWalk::LeaveLineRest(const PieceItem& item, bool own_line) {
  // An element that had its line to itself takes the rest of it, when that is blanks, with it:
  // mostly found where it was cut.
  if (!own_line) return;
  if (item.line_rest != 0 && item.line_rest <= piece_.text().size()) {
    emit_ = item.line_rest;
    emit_at_line_start_ = true;
  } else {
    DropLineRest();
  }
}

bool GuideWalk::TakeRest(const PieceItem& rest) {
  if (rest_ == Rest::Keep) {
    if (!Handle(rest.end, Between::Write)) return false;
    dropped_ += rest.dropped;
    if (rest.open) return true;
    rest_ = Rest::None;
    return !rest_line_end_ || Write("\r\n");
  }
  emit_ = rest.end;
  emit_at_line_start_ = false;
  if (rest.open) return true;
  rest_ = Rest::None;
  LeaveLineRest(rest, rest_own_line_);
  return true;
}

bool GuideWalk::Finish(std::string* tail) {
  for (;;) {
    if (tail != nullptr) tail->append(piece_.text().substr(emit_));
    emit_ = piece_.text().size();
    if (piece_.last) return true;
    if (!Fetch(Between::Drop)) return false;
  }
}

}  // namespace

Status RunMergePass(std::span<PieceSource* const> texts, LineWriter& out, MergeCounts& counts,
                    const MergeAhead* ahead) {
  using Found = GuideWalk::Found;
  const size_t n = texts.size();
  counts.guides.assign(n, {});
  MergeRules rules;
  std::vector<std::unique_ptr<GuideWalk>> walks;
  for (PieceSource* text : texts) walks.push_back(std::make_unique<GuideWalk>(*text, out));
  std::vector<Found> paused(n);      // where each guide's channel section ended
  std::vector<bool> done(n, false);  // a guide with no programme, read to its end there
  std::string id_scratch;

  // The channel sections, guide after guide.
  std::optional<size_t> first;  // the first guide with an element: its opening and end go out
  std::string empty_text;       // when no guide has one, the first one's text is the output
  bool empty_text_kept = false;
  for (size_t g = 0; g < n; ++g) {
    GuideWalk& walk = *walks[g];
    MergeCounts::FromGuide& from = counts.guides[g];
    Found& found = paused[g];
    const auto between = [&] {
      return g == first ? Between::Write : first ? Between::Drop : Between::Hold;
    };
    for (;;) {
      if (!walk.Next(found, between())) return walk.status();
      if (found.kind == Found::RootEnd || found.kind == Found::End) break;
      if (!first) {
        // The first guide with an element: its opening goes out, and the text between its
        // elements with it.
        first = g;
        if (Status s = out.WriteText(walk.held()); !s.ok()) return s;
        walk.held().clear();
      }
      from.empty = false;
      if (found.kind == Found::Programme) break;
      // The first guide's channel elements all go out, in its order.
      const bool keep = rules.TakeChannel(g, walk.Value(found.item.id, id_scratch)) || g == first;
      if (keep) ++from.channels;
      if (!walk.Pass(found, keep, between())) return walk.status();
    }
    // Up to where it stopped; a guide without programmes is read to its end, but for the
    // first one's end, which waits for the programmes. An empty guide's text is kept in case
    // no guide has an element.
    if (!walk.Settle(found, between())) return walk.status();
    // Its channel elements after its programmes, found ahead, go with its section.
    if (found.kind == Found::Programme && ahead != nullptr && ahead->scanned[g]) {
      for (const LateChannel& late : ahead->late[g]) {
        if (!rules.TakeChannel(g, late.id)) continue;
        ++from.channels;
        if (Status s = out.WriteText(late.text); !s.ok()) return s;
      }
    }
    if (found.kind == Found::Programme || g == first) continue;
    done[g] = true;
    std::string* tail = nullptr;
    if (!first && !empty_text_kept) {
      empty_text = std::move(walk.held());
      tail = &empty_text;
      empty_text_kept = true;
    }
    if (!walk.Finish(tail)) return walk.status();
  }
  if (!first) return out.WriteText(empty_text);

  // The programmes, guide after guide; the first guide's end goes last.
  std::string end;
  std::string channel_scratch, start_scratch, stop_scratch;
  for (size_t g = *first; g < n; ++g) {
    if (done[g]) continue;
    GuideWalk& walk = *walks[g];
    MergeCounts::FromGuide& from = counts.guides[g];
    Found& found = paused[g];
    // The item before this one was a programme, taken by the rules last.
    bool after_programme = false;
    for (bool fresh = true;; fresh = false) {  // fresh: `found` is where the section ended
      if (!fresh && !walk.Next(found, Between::Write)) return walk.status();
      if (found.kind == Found::RootEnd || found.kind == Found::End) break;
      from.empty = false;
      bool keep;
      after_programme = after_programme && found.kind == Found::Programme;
      if (found.kind == Found::Channel) {
        // A channel element after the programmes began: written with the channels when it was
        // found ahead; else where it stands, or the pass stops to be run again with it found.
        if (ahead != nullptr && ahead->scanned[g]) {
          keep = false;
        } else if (ahead != nullptr && ahead->stop_at_unscanned) {
          counts.stopped_at = g;
          return Status::Ok();
        } else {
          keep = rules.TakeChannel(g, walk.Value(found.item.id, id_scratch));
          if (keep) ++from.channels;
          if (keep) ++counts.late_channels;
        }
      } else {
        // Where it was cut, the programme's channel and times were read as far as they could
        // be: its text is not looked at again.
        MergeRules::Verdict verdict;
        if (found.item.timed && found.item.same_id && after_programme) {
          verdict = rules.TakeProgrammeOfLast(g, found.item.times);
        } else {
          const std::string_view channel = walk.Value(found.item.id, channel_scratch);
          verdict = found.item.timed ? rules.TakeProgramme(g, channel, found.item.times)
                                     : rules.TakeProgramme(
                                           g, channel, walk.Value(found.item.start, start_scratch),
                                           walk.Value(found.item.stop, stop_scratch));
        }
        keep = verdict == MergeRules::Verdict::Keep;
        after_programme = true;
        ++(keep                                       ? from.programmes
           : verdict == MergeRules::Verdict::Repeated ? from.repeated
                                                      : from.overlapping);
      }
      if (!walk.Pass(found, keep, Between::Write)) return walk.status();
    }
    if (!walk.Settle(found, Between::Write)) return walk.status();
    if (!walk.Finish(g == *first ? &end : nullptr)) return walk.status();
  }
  for (size_t g = 0; g < n; ++g) {
    counts.guides[g].cut_short = walks[g]->cut_short();
    counts.guides[g].cut_kept = walks[g]->cut_kept();
    counts.dropped_children += walks[g]->dropped();
  }
  counts.not_comparable = rules.not_comparable();
  // A first guide cut short lost its root's end tag with the element it ended in.
  if (counts.guides[*first].cut_short) end = "</tv>\r\n";
  return out.WriteText(end);
}
