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
  explicit RepairedText(ByteSource& text);
  ~RepairedText() override;

  Status Read(char* buffer, size_t capacity, size_t& got) override;
  const RepairCounts& counts() const { return repair_.counts(); }

 private:
  ByteSource& text_;
  TextRepair repair_;
  std::unique_ptr<HeldText> written_;  // where the repair writes, for the reader to take
  std::unique_ptr<LineWriter> writer_;
  bool ended_ = false;
};
