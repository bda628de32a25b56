// Text repaired on its way out, so that an XML reader takes it: a '&' that begins no reference
// becomes "&amp;" (in text and in attribute values), a '<' that begins no tag, comment, CDATA
// section or instruction becomes "&lt;" (in text, and in an attribute value, where XML forbids a
// '<' too), and the bytes XML forbids (0x00 to 0x1F but tab, LF and CR) are left out. Comments,
// CDATA sections and instructions keep their '&' and '<'. Tags need no reading: what a repair
// does is the same inside them and out. Works on the bytes as they go to a writer, however they
// are cut: what a decision needs of the bytes still to come waits for them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "streams/line_writer.hpp"

struct RepairCounts {
  size_t bare = 0;      // '&' and '<' written as references
  size_t controls = 0;  // forbidden bytes left out
  void Add(const RepairCounts& later) {
    bare += later.bare;
    controls += later.controls;
  }
};

class TextRepair {
 public:
  // Writes `bytes`, repaired, to `out`, but for a few bytes at the end that wait for what comes.
  void Write(std::string_view bytes, LineWriter& out);
  // True, having taken them in, when `bytes` need no repair and nothing waits: they may be
  // written as they are. False, with nothing taken, otherwise; then they go to Write.
  bool TakeClean(std::string_view bytes);
  // The text has ended: what waited is written, decided on what there is.
  void Finish(LineWriter& out);
  // Outside comments, CDATA sections and instructions, with nothing waiting: where a repair of
  // the text that follows starts.
  bool AtRest() const { return state_ == State::Text && pending_.empty(); }
  const RepairCounts& counts() const { return counts_; }

 private:
  enum class State { Text, Comment, CData, Instruction };
  // Repairs `in` from the start, as far as it can decide; the bytes it stopped at, or in.size().
  // Without `out`, only looks: it stops at the first repair, and says so in dirty_.
  size_t Step(std::string_view in, bool final, LineWriter* out);

  State state_ = State::Text;
  std::string pending_;
  bool dirty_ = false;
  RepairCounts counts_;
};
