// The output of a fit with placeholders: the guide as the pass writes it, with the placeholder
// channels put in before its first programme element and their programmes before its root's end
// tag, each at the start of its line when only blanks stand before it there. The text to put in
// is asked for when its place comes, with the blanks that indent that line (or none); the
// programmes once the whole guide is written, so that they may cover it. Between the two the
// bytes go on as they come, but for the last few KiB, held until the end shows where the root's
// end tag is.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "streams/byte_stream.hpp"

class PlaceholderSink : public ByteSink {
 public:
  using Text = std::function<std::string(std::string_view indent)>;
  // The programmes are written by the function itself, to the sink it is given, as they are made.
  using Writer = std::function<Status(std::string_view indent, ByteSink& out)>;
  PlaceholderSink(ByteSink& next, Text channels, Writer programmes);

  Status Write(std::string_view bytes) override;
  // Once the channels are in, a writer's block goes on as it is, but for its last bytes.
  Status Hand(std::unique_ptr<char[]>& buffer, size_t used, size_t size) override;
  // Puts in what has not gone in yet (the channels too, in a guide without programmes), then
  // ends `next`.
  Status End() override;

 private:
  Status Hold(std::string_view bytes);

  ByteSink& next_;
  Text channels_;
  Writer programmes_;
  bool channels_in_ = false;
  std::string head_;         // until the channels went in: everything
  size_t looked_ = 0;        // head_ before this has no programme element
  std::string tail_;         // after: the last bytes, not yet written
  std::string indent_ = "";  // of the first programme
};
