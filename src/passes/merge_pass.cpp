#include "passes/merge_pass.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "passes/merge_rules.hpp"
#include "streams/byte_search.hpp"
#include "xmltv/xml_tag.hpp"
#include "xmltv/xml_text.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;

// What becomes of the text between elements: written, dropped, or held (a guide's opening,
// until the guide shows an element: an empty guide gives none of it).
enum class Between { Write, Drop, Hold };

// One guide's text, walked at its root's level: the channel and programme elements, found by
// their start tags; the text between them; the root's end. Everything before `emit_` is written,
// dropped or held; the window keeps what follows.
class GuideWalk {
 public:
  GuideWalk(ByteSource& text, LineWriter& out) : text_(text), out_(out) {}

  struct Found {
    enum Kind { Channel, Programme, RootEnd, End } kind = End;
    size_t at = 0;          // its '<' (End: the end of the text)
    size_t line_start = 0;  // where the blanks before it on its line begin; `at` when it shares
                            // its line with what comes before it
    bool starts_line = false;
    Tag tag;
  };

  // The next channel or programme element, the root's end tag or the end of the text; the
  // text before it is handled as `between` says once the window must move. False on a failure.
  bool Next(Found& found, Between between);
  // The value of `name` in the found tag, references read back (into `scratch` when it has
  // any); empty when it has none. It holds until the next call that reads on.
  std::string_view Value(const Found& found, std::string_view name, std::string& scratch) const;
  // The text before the found element's line, as `between` says; then the element, written
  // with the blanks before it on its line (and, where the text between is dropped, a line end
  // after it), or dropped, with its line when it had the line to itself.
  bool Pass(const Found& found, bool keep, Between between);
  // The text before the found element's line, as `between` says, and nothing more.
  bool Settle(const Found& found, Between between) { return Handle(found.line_start, between); }
  // After Settle: the rest of the text, read to its end and added to `tail`, or dropped when
  // it is null.
  bool Finish(std::string* tail);

  Status status() const { return status_; }
  std::string& held() { return held_; }
  bool cut_short() const { return cut_short_; }

 private:
  std::string_view view() const { return std::string_view(window_.get(), size_); }
  // Reads more text, after letting go of what lies before `emit_`: false at the end of the
  // text, or on a failure (status_). What stands between elements is handled as `between_`
  // says up to its last line end.
  bool More();
  // The bytes [emit_, to) written, dropped or held, as `how` says; emit_ then stands at `to`.
  bool Handle(size_t to, Between how);
  void SetEmit(size_t to) {
    if (to > emit_) emit_at_line_start_ = window_[to - 1] == '\n';
    emit_ = to;
  }
  // Where the found tag's line starts, when only blanks stand before it there.
  void FindLineStart(Found& found) const;
  // The end of the element whose start tag was found, reading on as needed; the text before
  // it is written (`keep`) or dropped as the window moves.
  bool SkipElement(const Found& found, size_t& end);

  ByteSource& text_;
  LineWriter& out_;
  Status status_;
  std::unique_ptr<char[]> window_;
  size_t size_ = 0, capacity_ = 0;
  size_t pos_ = 0;   // the next byte to look at
  size_t emit_ = 0;  // the first byte not written, dropped or held
  bool emit_at_line_start_ = true;
  bool at_end_ = false;
  int depth_ = 0;  // 0 outside the root, 1 among its children, more inside one passed over
  bool cut_short_ = false;
  // How the window's move handles what lies before pos_: the text between elements as the
  // caller says, or an element being written or dropped.
  enum class Inside { Between, Kept, Dropped } inside_ = Inside::Between;
  Between between_ = Between::Write;
  std::string root_;  // the root element's name
  std::string held_;
};

bool GuideWalk::Handle(size_t to, Between how) {
  if (to <= emit_) return true;
  const std::string_view bytes(window_.get() + emit_, to - emit_);
  if (how == Between::Write) {
    status_ = out_.WriteText(bytes);
  } else if (how == Between::Hold) {
    held_.append(bytes);
  }
  SetEmit(to);
  return status_.ok();
}

bool GuideWalk::More() {
  if (at_end_) return false;
  // What may go before the window moves.
  switch (inside_) {
    case Inside::Kept:
      if (!Handle(pos_, Between::Write)) return false;
      break;
    case Inside::Dropped:
      SetEmit(pos_);
      break;
    case Inside::Between:
      // Up to the last line end: the blanks after it may go with an element left out.
      if (const size_t lf = FindLastByte(view(), emit_, pos_, '\n'); lf != npos) {
        if (!Handle(lf + 1, between_)) return false;
      }
      break;
  }
  const size_t keep = emit_;
  if (keep > 0) {
    std::memmove(window_.get(), window_.get() + keep, size_ - keep);
    size_ -= keep;
    pos_ -= keep;
    emit_ = 0;
  }
  if (capacity_ - size_ < kTextBlock / 2) {
    capacity_ = std::max(kTextBlock, 2 * size_ + kTextBlock);
    std::unique_ptr<char[]> wider(new char[capacity_]);
    std::copy(window_.get(), window_.get() + size_, wider.get());
    window_ = std::move(wider);
  }
  size_t got = 0;
  status_ = text_.Read(window_.get() + size_, capacity_ - size_, got);
  if (!status_.ok()) return false;
  if (got == 0) {
    at_end_ = true;
    return false;
  }
  size_ += got;
  return true;
}

void GuideWalk::FindLineStart(Found& found) const {
  size_t p = found.at;
  while (p > emit_ && (window_[p - 1] == ' ' || window_[p - 1] == '\t')) --p;
  found.starts_line = p > emit_ ? window_[p - 1] == '\n' : emit_at_line_start_;
  found.line_start = found.starts_line ? p : found.at;
}

bool GuideWalk::Next(Found& found, Between between) {
  between_ = between;
  inside_ = Inside::Between;
  for (;;) {
    const size_t lt = FindByte(view(), pos_, '<');
    if (lt == npos) {
      pos_ = size_;
      if (More()) continue;
      if (!status_.ok()) return false;
      if (depth_ > 0) cut_short_ = true;
      found.kind = Found::End;
      found.at = found.line_start = size_;
      return true;
    }
    pos_ = lt;
    const TagParse parse = ParseTag(view(), lt, at_end_, found.tag);
    if (parse == TagParse::Incomplete) {
      if (More()) continue;
      if (!status_.ok()) return false;
      continue;  // at the end, the tag is read as text
    }
    const Tag& tag = found.tag;
    if (parse == TagParse::NotATag || tag.kind == Tag::Other) {
      pos_ = parse == TagParse::NotATag ? lt + 1 : tag.end;
      continue;
    }
    pos_ = tag.end;
    if (depth_ == 1 && tag.kind == Tag::End && tag.name == root_) {
      depth_ = 0;
      found.kind = Found::RootEnd;
    } else if (depth_ == 1 && tag.kind != Tag::End &&
               (tag.name == "channel" || tag.name == "programme")) {
      found.kind = tag.name == "channel" ? Found::Channel : Found::Programme;
    } else {
      // The root's start tag, or an element of another kind, passed over as text.
      if (tag.kind == Tag::Start && depth_++ == 0) root_ = tag.name;
      if (tag.kind == Tag::End && depth_ > 0) --depth_;
      continue;
    }
    found.at = lt;
    FindLineStart(found);
    return true;
  }
}

std::string_view GuideWalk::Value(const Found& found, std::string_view name,
                                  std::string& scratch) const {
  const Tag::Attribute* a = found.tag.Find(name);
  if (a == nullptr) return {};
  const std::string_view value = view().substr(a->begin, a->end - a->begin);
  if (FindByte(value, 0, '&') == npos) return value;
  scratch = UnescapeXml(value);
  return scratch;
}

bool GuideWalk::SkipElement(const Found& found, size_t& end) {
  pos_ = found.tag.end;
  if (found.tag.kind == Tag::Empty) {
    end = pos_;
    return true;
  }
  // Its children are passed over to its end tag, which no tag that matters comes before.
  const std::string_view close = found.kind == Found::Channel ? "</channel" : "</programme";
  for (;;) {
    const size_t at = Find(view(), close, pos_);
    const size_t gt = at == npos ? npos : FindByte(view(), at + close.size(), '>');
    if (gt != npos) {
      end = pos_ = gt + 1;
      return true;
    }
    // Keep what may be the start of the end tag.
    pos_ = at != npos ? at : std::max(pos_, size_ - std::min(size_, close.size()));
    if (!More()) {
      if (!status_.ok()) return false;
      cut_short_ = true;  // the guide ends inside the element
      end = pos_ = size_;
      return true;
    }
  }
}

bool GuideWalk::Pass(const Found& found, bool keep, Between between) {
  if (!Handle(found.line_start, between)) return false;
  inside_ = keep ? Inside::Kept : Inside::Dropped;
  size_t end;
  if (!SkipElement(found, end)) return false;
  inside_ = Inside::Between;
  if (keep) {
    if (!Handle(end, Between::Write)) return false;
    if (between == Between::Drop) status_ = out_.WriteText("\r\n");
    return status_.ok();
  }
  SetEmit(end);
  if (!found.starts_line) return true;
  // An element that had its line to itself takes the rest of it, when that is blanks, with it.
  pos_ = end;
  for (;;) {
    while (pos_ < size_ && (window_[pos_] == ' ' || window_[pos_] == '\t')) ++pos_;
    if (pos_ + 1 < size_ || (pos_ < size_ && window_[pos_] != '\r')) break;
    inside_ = Inside::Dropped;  // the blanks so far go as the window moves
    const bool more = More();
    inside_ = Inside::Between;
    if (!more) {
      if (!status_.ok()) return false;
      break;
    }
  }
  if (pos_ + 1 < size_ && window_[pos_] == '\r' && window_[pos_ + 1] == '\n') pos_ += 2;
  // What follows starts where the element's line started.
  emit_ = pos_;
  emit_at_line_start_ = true;
  return true;
}

bool GuideWalk::Finish(std::string* tail) {
  inside_ = Inside::Dropped;
  for (;;) {
    if (tail != nullptr) tail->append(window_.get() + emit_, size_ - emit_);
    emit_ = pos_ = size_;
    if (!More()) return status_.ok();
  }
}

}  // namespace

Status RunMergePass(std::span<ByteSource* const> texts, LineWriter& out, MergeCounts& counts) {
  using Found = GuideWalk::Found;
  const size_t n = texts.size();
  counts.guides.assign(n, {});
  MergeRules rules;
  std::vector<std::unique_ptr<GuideWalk>> walks;
  for (ByteSource* text : texts) walks.push_back(std::make_unique<GuideWalk>(*text, out));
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
      const bool keep = rules.TakeChannel(g, walk.Value(found, "id", id_scratch)) || g == first;
      if (keep) ++from.channels;
      if (!walk.Pass(found, keep, between())) return walk.status();
    }
    // Up to where it stopped; a guide without programmes is read to its end, but for the
    // first one's end, which waits for the programmes. An empty guide's text is kept in case
    // no guide has an element.
    if (!walk.Settle(found, between())) return walk.status();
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
    for (bool fresh = true;; fresh = false) {  // fresh: `found` is where the section ended
      if (!fresh && !walk.Next(found, Between::Write)) return walk.status();
      if (found.kind == Found::RootEnd || found.kind == Found::End) break;
      from.empty = false;
      bool keep;
      if (found.kind == Found::Channel) {
        // A channel element after the programmes began, written where it stands.
        keep = rules.TakeChannel(g, walk.Value(found, "id", id_scratch));
        if (keep) ++from.channels;
      } else {
        const MergeRules::Verdict verdict = rules.TakeProgramme(
            g, walk.Value(found, "channel", channel_scratch),
            walk.Value(found, "start", start_scratch), walk.Value(found, "stop", stop_scratch));
        keep = verdict == MergeRules::Verdict::Keep;
        ++(keep                                       ? from.programmes
           : verdict == MergeRules::Verdict::Repeated ? from.repeated
                                                      : from.overlapping);
      }
      if (!walk.Pass(found, keep, Between::Write)) return walk.status();
    }
    if (!walk.Settle(found, Between::Write)) return walk.status();
    if (!walk.Finish(g == *first ? &end : nullptr)) return walk.status();
  }
  for (size_t g = 0; g < n; ++g) counts.guides[g].cut_short = walks[g]->cut_short();
  counts.not_comparable = rules.not_comparable();
  return out.WriteText(end);
}
