#include "line_pass/long_line_rewrite.hpp"

#include <algorithm>

#include "streams/byte_search.hpp"
#include "xmltv/xmltv_patterns.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;

}  // namespace

LongLineRewrite::LongLineRewrite(std::string_view from_id, std::string_view to_id,
                                 std::string_view display_name, bool& in_channel)
    : from_id_(from_id), to_id_(to_id), display_name_(display_name), in_channel_(in_channel) {
  name_settled_ = display_name_.empty();  // no name to write: nothing waits on display names
}

Status LongLineRewrite::Add(std::string_view part, LineWriter& out) {
  held_.append(part);
  return Advance(false, out);
}

Status LongLineRewrite::End(std::string_view part, LineWriter& out) {
  held_.append(part);
  if (Status s = Advance(true, out); !s.ok()) return s;
  return out.WriteText("\r\n");
}

bool LongLineRewrite::InsideReplaced(uint64_t at, const Replace& r) const {
  return r.begin != kNone && at >= r.begin && at < r.end;
}

void LongLineRewrite::FindChannelWords(bool at_end) {
  // As the whole-line rule walks them: the first opening of the target wins wherever it stands;
  // before it, any opening of a channel and the first reference to the target are noted.
  const std::string_view held = held_;
  const size_t needed = kChannelOpen.size() + from_id_.size();
  for (size_t at = Find(held, kChannelWord, words_from_ - base_); at != npos;
       at = Find(held, kChannelWord, at + 1)) {
    if (!at_end && held.size() - at < needed) {
      words_from_ = base_ + at;  // too little after it to tell: looked at again with more
      return;
    }
    const std::string_view rest = held.substr(at);
    if (rest.starts_with(kChannelOpen)) {
      opens_a_channel_ = true;
      if (rest.substr(kChannelOpen.size()).starts_with(from_id_)) {
        open_value_ = base_ + at + kChannelOpen.size();
        words_from_ = kNone;  // settled: nothing after it matters
        return;
      }
    } else if (reference_value_ == kNone && rest.starts_with(kChannelRef) &&
               rest.substr(kChannelRef.size()).starts_with(from_id_)) {
      reference_value_ = base_ + at + kChannelRef.size();
    }
  }
  // A word cut by the end of what came is found whole next time.
  words_from_ = std::max(words_from_, End() - std::min<uint64_t>(End(), kChannelWord.size() - 1));
}

void LongLineRewrite::FindDisplayName(bool at_end) {
  const std::string_view held = held_;
  // Until the identifier is settled, a tag from where its value may begin could stand in it.
  uint64_t limit = End();
  if (!id_settled_) {
    for (uint64_t at : {open_value_, reference_value_, words_from_}) limit = std::min(limit, at);
  }
  if (name_open_ == kNone) {
    for (size_t at = Find(held, kDisplayNameOpen, names_from_ - base_);
         at != npos && base_ + at < limit; at = Find(held, kDisplayNameOpen, at + 1)) {
      if (InsideReplaced(base_ + at, id_)) continue;
      name_open_ = base_ + at;
      break;
    }
    if (name_open_ == kNone) {
      names_from_ =
          std::max(names_from_, limit - std::min<uint64_t>(limit, kDisplayNameOpen.size() - 1));
      if (at_end) name_settled_ = true;  // no display name on the line
      return;
    }
    names_from_ = name_open_ + kDisplayNameOpen.size();
  }
  // Whether the line lies in the target channel: settled by an opening of it, or at the end.
  if (open_value_ == kNone && !at_end) return;
  const bool in_channel = open_value_ != kNone || (!opens_a_channel_ && in_channel_);
  if (!in_channel) {
    name_settled_ = true;
    return;
  }
  for (size_t at = Find(held, kDisplayNameClose, names_from_ - base_);
       at != npos && base_ + at < limit; at = Find(held, kDisplayNameClose, at + 1)) {
    if (InsideReplaced(base_ + at, id_)) continue;
    name_ = Replace{name_open_ + kDisplayNameOpen.size(), base_ + at, display_name_};
    name_settled_ = true;
    return;
  }
  names_from_ =
      std::max(names_from_, limit - std::min<uint64_t>(limit, kDisplayNameClose.size() - 1));
  if (at_end) name_settled_ = true;  // no end tag: the line keeps its name
}

Status LongLineRewrite::Advance(bool at_end, LineWriter& out) {
  if (!id_settled_) {
    if (words_from_ != kNone) FindChannelWords(at_end);
    const uint64_t value = open_value_ != kNone ? open_value_ : at_end ? reference_value_ : kNone;
    if (value != kNone) {
      // The whole quoted value is replaced; with no closing quote on the line, nothing is.
      const size_t quote = held_.find('"', value - base_);
      if (quote != npos) {
        id_ = Replace{value, base_ + quote, to_id_};
        id_settled_ = true;
      } else if (at_end) {
        id_settled_ = true;
      }
    } else if (at_end) {
      id_settled_ = true;  // nothing to replace
    }
  }
  if (!name_settled_) FindDisplayName(at_end);

  // What may still change: from where each open question stands.
  uint64_t to = End();
  if (!id_settled_) {
    if (open_value_ != kNone) to = std::min(to, open_value_);
    if (reference_value_ != kNone) to = std::min(to, reference_value_);
    if (words_from_ != kNone) to = std::min(to, words_from_);
  }
  if (!name_settled_) {
    to = std::min(to, name_open_ != kNone ? name_open_ + kDisplayNameOpen.size() : names_from_);
  }
  if (Status s = WriteUpTo(to, out); !s.ok()) return s;
  if (at_end) {
    if (open_value_ != kNone) {
      in_channel_ = true;
    } else if (opens_a_channel_) {
      in_channel_ = false;
    }
  }
  return Status::Ok();
}

Status LongLineRewrite::WriteUpTo(uint64_t to, LineWriter& out) {
  // The settled replacements, in the order they stand in the line (they never overlap).
  Replace* first = &id_;
  Replace* second = &name_;
  if (second->begin < first->begin) std::swap(first, second);
  uint64_t at = base_;
  for (Replace* r : {first, second}) {
    // Never written past where a replacement not settled yet would begin.
    if (r->begin == kNone || r->written || r->begin > to) continue;
    if (r->begin < at) {  // inside the one before it (a reference within a display name)
      r->written = true;
      continue;
    }
    if (Status s = out.WriteText(std::string_view(held_).substr(at - base_, r->begin - at));
        !s.ok()) {
      return s;
    }
    if (Status s = out.WriteText(r->text); !s.ok()) return s;
    r->written = true;
    at = r->end;
  }
  if (to > at) {
    if (Status s = out.WriteText(std::string_view(held_).substr(at - base_, to - at)); !s.ok()) {
      return s;
    }
    at = to;
  }
  held_.erase(0, at - base_);
  base_ = at;
  // A replaced value's bytes are gone: a search goes on after them (no tag or word it looks
  // for holds the quote or the '<' that ends them).
  names_from_ = std::max(names_from_, base_);
  if (words_from_ != kNone) words_from_ = std::max(words_from_, base_);
  return Status::Ok();
}
