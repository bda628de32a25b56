// A guide's channels and programmes as a stream of items, for the runs that read a guide without
// rewriting it (a listing of its channels, a playlist's match). Elements are read as XML reads
// them (xml_tag.hpp): comments and their kin are passed over, and a channel's display names are
// its `display-name` children's texts, references read back. Memory is bounded by the longest
// tag and display name, not by the guide or its lines.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "streams/byte_stream.hpp"
#include "xmltv/xml_tag.hpp"

struct GuideItem {
  enum Kind { Channel, Programme } kind = Channel;
  std::string id;                  // the channel's id, or the programme's channel
  std::vector<std::string> names;  // a channel's display names, in order
  std::string start, stop;         // a programme's times as written (references and all)
};

class GuideScan {
 public:
  explicit GuideScan(ByteSource& text) : text_(text) {}

  // The next channel element (once its end tag is read) or programme (at its start tag). False
  // at the end of the text, or on a failure to read it, which status() then holds.
  bool Next(GuideItem& item);
  const Status& status() const { return status_; }
  // Once Next gave false at the end: whether the text ended between items, with nothing of a
  // tag, an element or a comment left open, so that a scan of the text after it, begun afresh,
  // goes as this one would have gone on.
  bool EndedAtRest() const { return ended_at_rest_; }

 private:
  // Lets go of the bytes before `keep_from` and reads a block more; false at the end.
  bool More(size_t keep_from);
  // Moves the text from `keep_from` on to the front of the scan's own buffer, with room for
  // `room` bytes more after it.
  void Keep(size_t keep_from, size_t room);
  std::string_view view() const { return std::string_view(data_, size_); }
  // Whether the tag at pos_ needs reading, from the bytes after its '<'; false if it may but
  // too little of it is here yet (and more may come).
  enum class Look { Wanted, Text, Short };
  Look LookAt() const;
  // Handles a tag; true when it completed an item.
  bool Handle(const Tag& tag, GuideItem& item);

  ByteSource& text_;
  Status status_;
  // The text seen and not let go, [0, size_) at data_: in the scan's own buffer, or, from a
  // source that lends its blocks, in the block lent last with what was kept copied before it.
  const char* data_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  size_t size_ = 0, capacity_ = 0;  // capacity_: of buffer_
  size_t pos_ = 0;                  // the next byte to look at
  // After a programme's start tag its children are passed over to its end tag, which has no
  // tag that matters before it; `skipped` counts how far, so that a missing end tag in a
  // damaged guide costs at most kLongestElement of it.
  bool in_programme_ = false;
  size_t skipped_ = 0;
  bool at_end_ = false;
  bool ended_at_rest_ = false;
  bool guessed_ = false;  // a decision was taken for want of the text after the end
  Tag tag_;
  bool in_channel_ = false;
  bool in_name_ = false;
  std::string name_;  // the display name's text so far, as written
  GuideItem channel_;
};
