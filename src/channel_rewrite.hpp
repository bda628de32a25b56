// The per-line rewrite of the target channel: its identifier (in the channel element's id
// attribute and in every programme's channel attribute) and its display name.
//
// Both steps work on bytes, not XML: they look for fixed, case-sensitive byte patterns anywhere
// in the line and splice the replacement in. Nothing is escaped or unescaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "line_io.hpp"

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

// The two steps as whole lines: the result views either `line` or `scratch`, which must not hold
// `line`.
std::string_view RewriteChannelId(std::string_view line, bool& in_channel, std::string_view from_id,
                                  std::string_view to_id, std::string& scratch);
std::string_view RewriteDisplayName(std::string_view line, bool in_channel,
                                    std::string_view display_name, std::string& scratch);

// Settings of the line pass that the rewrite steps read.
struct LinePassSettings {
  std::string_view FromId;  // must not be empty
  std::string_view ToId;
  std::string_view DisplayName;  // empty: no display name is written
};

// The line pass: every line read goes through the identifier step, then the display-name step,
// and is written out, changed or not. Stops at the first failure of the reader or the writer.
Status RewriteLines(LineReader& reader, LineWriter& writer, const LinePassSettings& settings);
