// Text repaired on its way out, so that an XML reader takes it: a '&' that begins no reference
// becomes "&amp;" (in text and in attribute values); a '<' that begins no tag, comment, CDATA
// section, instruction or declaration becomes "&lt;" (in text, and in an attribute value, where
// XML forbids a '<' too), and so does every '<' inside an element XMLTV gives text alone (title,
// desc, display-name, category, ...) but the one of its own end tag; "]]>" in text becomes
// "]]&gt;"; a reference to an entity neither XML nor the guide's DOCTYPE declares becomes the
// character HTML names so, as a character reference ("&nbsp;": "&#160;"), else "&amp;" and its
// name; references to characters XML forbids are left out, and so are the bytes XML forbids (0x00
// to 0x1F but tab, LF and CR). Comments, CDATA sections and instructions keep their '&' and '<'.
// Works on the bytes as they go to a writer, however they are cut: what a decision needs of the
// bytes still to come waits for them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
  // `utf8`: the text is UTF-8 (as a guide that declares no other encoding is): bytes that are no
  // UTF-8 become U+FFFD, and the characters U+FFFE and U+FFFF are left out.
  // `write_out_declared`: references to the entities the guide's DOCTYPE declares are written as
  // their values (for a merge's later guide, whose DOCTYPE does not go out).
  explicit TextRepair(bool utf8 = false, bool write_out_declared = false)
      : utf8_(utf8), write_out_declared_(write_out_declared) {}
  // Writes `bytes`, repaired, to `out`, but for a few bytes at the end that wait for what comes.
  void Write(std::string_view bytes, LineWriter& out);
  // True, having taken them in, when `bytes` need no repair and nothing waits: they may be
  // written as they are. False, with nothing taken, otherwise; then they go to Write.
  bool TakeClean(std::string_view bytes);
  // The text has ended: what waited is written, decided on what there is.
  void Finish(LineWriter& out);
  // Outside comments, CDATA sections and instructions, with nothing waiting: where a repair of
  // the text that follows starts.
  // A guide that declares entities of its own is never at rest: a repair that starts afresh
  // would not know them.
  bool AtRest() const {
    return state_ == State::Text && pending_.empty() && element_.empty() && declared_.empty();
  }
  const RepairCounts& counts() const { return counts_; }

 private:
  enum class State { Text, Comment, CData, Instruction };
  // Repairs `in` from the start, as far as it can decide; the bytes it stopped at, or in.size().
  // Without `out`, only looks: it stops at the first repair, and says so in dirty_.
  size_t Step(std::string_view in, bool final, LineWriter* out);

  bool utf8_ = false;
  bool write_out_declared_ = false;
  State state_ = State::Text;
  std::string pending_;
  bool dirty_ = false;
  std::string_view element_;  // the element of text alone the text is in (a name of the table)
  struct Entity {
    std::string name, value;
    bool has_value;
  };
  std::vector<Entity> declared_;  // the entities the guide's DOCTYPE declares
  RepairCounts counts_;
};
