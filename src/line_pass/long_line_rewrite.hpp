// The single-channel rules over a line too long to hold: the line comes in parts, and what no
// rule can change any more goes out at once. Only what a rule still waits on is kept: the bytes
// from a reference whose fate hangs on an opening further on, a value up to its closing quote, a
// display name up to its closing tag or until the line shows whether it lies in the target
// channel. So a guide of any size written on one line costs a few MiB, and the result is byte for
// byte what the whole-line rules (channel_rewrite.hpp) make of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "streams/line_writer.hpp"

class LongLineRewrite {
 public:
  // `in_channel` is the pass's flag, read at the start of the line and set at its end, as the
  // whole-line rules set it. `to_id` must hold no '<' (the display-name tags are then found in
  // the line as it was, outside the value the identifier replaces).
  LongLineRewrite(std::string_view from_id, std::string_view to_id, std::string_view display_name,
                  bool& in_channel);

  // More of the line; writes out what is settled.
  Status Add(std::string_view part, LineWriter& out);
  // The line's last part (perhaps empty): writes the rest of it, then its CR LF.
  Status End(std::string_view part, LineWriter& out);

 private:
  static constexpr uint64_t kNone = UINT64_MAX;
  struct Replace {
    uint64_t begin = kNone, end = kNone;  // in the line
    std::string_view text;
    bool written = false;
  };

  // Looks at what came, and writes out what can no longer change; at the line's end, all.
  Status Advance(bool at_end, LineWriter& out);
  void FindChannelWords(bool at_end);
  void FindDisplayName(bool at_end);
  // The byte `at` (of the line) stands in what a settled replacement takes out.
  bool InsideReplaced(uint64_t at, const Replace& r) const;
  Status WriteUpTo(uint64_t to, LineWriter& out);
  uint64_t End() const { return base_ + held_.size(); }

  std::string_view from_id_, to_id_, display_name_;
  bool& in_channel_;
  std::string held_;   // the line's bytes from base_ on, not written yet
  uint64_t base_ = 0;  // where held_ begins in the line

  // The identifier: the first opening of the target, whether any channel opens, the first
  // reference before it; which of them is replaced, once that is settled, up to its quote.
  uint64_t words_from_ = 0;  // where the search for "channel" goes on
  uint64_t open_value_ = kNone, reference_value_ = kNone;
  bool opens_a_channel_ = false;
  bool id_settled_ = false;
  Replace id_;

  // The display name: the first bare opening tag outside the replaced value, then its end tag.
  uint64_t names_from_ = 0;
  uint64_t name_open_ = kNone;
  bool name_settled_ = false;
  Replace name_;
};
