// Child elements of an element left out by name, for lighter programmes: a programme without its
// descriptions, credits or icons. Pure functions over bytes; the caller holds the element.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

// `element` (a whole element: its start tag, content and end tag, lines ended by CR LF) with
// every child element whose name is one of `names` left out with its content, appended to
// `out`; a child that stood on a line of its own takes that line with it. Grandchildren are
// kept, whatever their names. Returns how many children were left out.
size_t DropChildren(std::string_view element, std::span<const std::string> names, std::string& out);
// The same, each part of `element` that is kept handed to `keep` in turn.
size_t DropChildren(std::string_view element, std::span<const std::string> names,
                    const std::function<void(std::string_view)>& keep);

// DropChildren for an element too long to hold: its bytes are handed in as they come, from its
// start tag on, and the kept ones handed on as soon as they are known. What waits is a tag cut
// off and the blanks that begin a line a child may take with it. A child whose end tag never
// comes is left out to the end.
class ChildDropStream {
 public:
  using Keep = std::function<void(std::string_view)>;
  // `names` must outlive the stream.
  explicit ChildDropStream(std::span<const std::string> names) : names_(names) {}
  void Write(std::string_view bytes, const Keep& keep);
  // The element has ended: what waits is kept.
  void Finish(const Keep& keep);
  size_t dropped() const { return dropped_; }

 private:
  std::span<const std::string> names_;
  std::string pending_;
  std::string lead_;         // the blanks before the child left out, on its line
  bool line_start_ = false;  // what went before pending_ ended a line
  int depth_ = 0;
  bool dropping_ = false;    // inside a child left out
  bool own_line_ = false;    // it had its line to itself
  bool after_drop_ = false;  // the rest of its line is to be seen
  size_t dropped_ = 0;
};
