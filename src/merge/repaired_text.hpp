// A guide's text repaired (xmltv/text_repair.hpp), read as a source: for a merge that has no map
// and no other programme rule, whose guides need no map pass. Never touches a file.
#pragma once

#include <memory>
#include <string>

#include "streams/byte_stream.hpp"
#include "streams/held_text.hpp"
#include "streams/line_writer.hpp"
#include "xmltv/text_repair.hpp"

class RepairedText : public ByteSource {
 public:
  // Unless `ends_text`, the text is a piece that more may follow: what waits at its end for the
  // bytes after it is held back, and AtRest tells whether anything did.
  explicit RepairedText(ByteSource& text, bool ends_text = true, bool utf8 = false,
                        bool write_out_declared = false);
  ~RepairedText() override;

  Status Read(char* buffer, size_t capacity, size_t& got) override;
  const RepairCounts& counts() const { return repair_.counts(); }
  // Nothing waits, and the text is not inside a comment, CDATA section or instruction.
  bool AtRest() const { return repair_.AtRest(); }

 private:
  ByteSource& text_;
  TextRepair repair_;
  std::unique_ptr<HeldText> written_;  // where the repair writes, for the reader to take
  std::unique_ptr<LineWriter> writer_;
  bool ends_text_;
  bool ended_ = false;
};
