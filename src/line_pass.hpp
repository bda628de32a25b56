// The line pass: the loop that joins the line reader, the rewrite rules and the line writer.
// It decides which lines can skip the rules; it never opens, closes or finishes a file.
#pragma once

#include <string_view>

#include "channel_map.hpp"
#include "line_reader.hpp"
#include "line_writer.hpp"

// Settings of the line pass that the rewrite steps read.
struct LinePassSettings {
  std::string_view FromId;  // must not be empty
  std::string_view ToId;
  std::string_view DisplayName;  // empty: no display name is written
};

// Every line read goes through the identifier step, then the display-name step, and is written
// out, changed or not. Stops at the first failure of the reader or the writer.
Status RewriteLines(LineReader& reader, LineWriter& writer, const LinePassSettings& settings);

// The pass of a map run: every line goes through the map's rule (map_rewrite.hpp) and is
// written out, changed or not; `map` notes which of its channels the guide holds.
Status RewriteLinesByMap(LineReader& reader, LineWriter& writer, ChannelMap& map);
