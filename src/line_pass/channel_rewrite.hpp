// The per-line rules of the single-channel mode: the target channel's identifier (in the channel
// element's id attribute and in every programme's channel attribute) and its display name.
//
// Both rules work on bytes, not XML: they look for fixed, case-sensitive byte patterns anywhere
// in the line and say what to splice in. Nothing is escaped or unescaped, and nothing here reads
// or writes a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "line_pass/line_pass.hpp"
#include "line_pass/long_line_rewrite.hpp"

// A change to one line: the bytes [begin, end) give way to `text`.
struct Splice {
  size_t begin = 0;
  size_t end = 0;
  std::string_view text;
};

// The identifier step for one line, with the identifier `to_id`. Keeps `in_channel`, which tells
// whether the line lies inside the target channel (the channel whose id value begins with
// `from_id`), and returns the change to make, if any.
//
// A line holding `channel id="` followed by `from_id` sets `in_channel` and gets the whole id value
// replaced. Otherwise a line holding `channel id="` clears `in_channel`, and the first
// `channel="` followed by `from_id` gets its whole value replaced. At most one value per line is
// replaced; a value with no closing quote on the line leaves the line unchanged.
//
// `from_id` must not be empty. A caller that knows where the first "channel" of the line stands
// may pass its index as `first_channel`; npos means "unknown, search for it".
std::optional<Splice> FindChannelIdSplice(std::string_view line, bool& in_channel,
                                          std::string_view from_id, std::string_view to_id,
                                          size_t first_channel = std::string_view::npos);

// The display-name step for one line: inside the target channel (`in_channel`) and with a
// non-empty `display_name`, the text of the line's first bare `<display-name>` element, up to
// the `</display-name>` that follows, gives way to `display_name`. A line without that closing
// tag is left unchanged.
std::optional<Splice> FindDisplayNameSplice(std::string_view line, bool in_channel,
                                            std::string_view display_name);

// The single-channel mode as a rule of the line pass: the identifier step, then the display-name
// step, on every line that may change.
class ChannelRule {
 public:
  // `from_id` must not be empty; an empty `display_name` writes no display name. Lines longer
  // than `long_line_part` bytes are taken in pieces of about that size.
  ChannelRule(std::string_view from_id, std::string_view to_id, std::string_view display_name,
              size_t long_line_part = kLongLinePart)
      : from_id_(from_id),
        to_id_(to_id),
        display_name_(display_name),
        long_line_part_(long_line_part) {}

  // Outside the target channel, only a line holding the old id can change (its opening or a
  // reference to it); inside, any channel's opening ends it.
  std::string_view Key() const {
    return in_channel_ || from_id_.size() < 2 ? kChannelWord : from_id_;
  }
  std::string_view Watch() const {
    return in_channel_ && !display_name_.empty() ? kDisplayNameOpen : std::string_view();
  }

  LineAction Apply(PassLine& line) {
    if (auto s =
            FindChannelIdSplice(line.text(), in_channel_, from_id_, to_id_, line.first_channel())) {
      line.Edit(s->begin, s->end, s->text);
    }
    if (auto s = FindDisplayNameSplice(line.text(), in_channel_, display_name_)) {
      line.Edit(s->begin, s->end, s->text);
    }
    return LineAction::Keep;
  }

  // A line longer than a MiB goes through the same rules a piece at a time (long_line_rewrite),
  // unless the new id holds a '<': the display-name tags are then looked for in the line as
  // rewritten, which only the whole line shows.
  size_t LongLinePart() const {
    return to_id_.find('<') == std::string_view::npos ? long_line_part_ : 0;
  }
  Status AddToLongLine(std::string_view piece, LineWriter& out) {
    if (!long_line_) long_line_.emplace(from_id_, to_id_, display_name_, in_channel_);
    return long_line_->Add(piece, out);
  }
  Status EndLongLine(std::string_view piece, LineWriter& out) {
    const Status status = long_line_->End(piece, out);
    long_line_.reset();
    return status;
  }

  static constexpr size_t kLongLinePart = size_t{1} << 20;

 private:
  std::string_view from_id_, to_id_, display_name_;
  size_t long_line_part_;
  bool in_channel_ = false;  // the pass is inside the target channel (InChannel)
  std::optional<LongLineRewrite> long_line_;
};
