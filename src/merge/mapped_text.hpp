// A guide's text as a map pass writes it, read as a source: for a pass that reads several guides
// at its own pace (a merge), each mapped on the way. The map pass runs on a block of the text at
// a time, when the reader has taken what it wrote of the block before. Never touches a file.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "map_pass/map_pass.hpp"
#include "maps/channel_map.hpp"
#include "streams/byte_stream.hpp"
#include "streams/held_text.hpp"
#include "streams/line_writer.hpp"

class MappedText : public ByteSource {
 public:
  // `text` has CR LF line ends already (LineEndSource).
  MappedText(const ChannelMap& map, bool only_mapped, ByteSource& text,
             const ProgrammeRules& rules = MapPass::NoRules());
  ~MappedText() override;

  Status Read(char* buffer, size_t capacity, size_t& got) override;
  // As MapPass::TakeLate: channels the map takes on as they come.
  void TakeLate(MapPass::Late late) { pass_.TakeLate(std::move(late)); }
  const MapCounts& counts() const { return pass_.counts(); }
  // How many children each programme it wrote lost (MapPass::LogDropped), for the reader of the
  // text, on its thread, to take as it reads them.
  std::deque<size_t>& drop_log() { return drop_log_; }

 private:
  ByteSource& text_;
  std::deque<size_t> drop_log_;
  MapPass pass_;
  std::unique_ptr<HeldText> written_;  // where the pass writes, for the reader to take
  std::unique_ptr<LineWriter> writer_;
  std::unique_ptr<char[]> block_;
  bool ended_ = false;
};
