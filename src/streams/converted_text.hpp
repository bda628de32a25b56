// A text converted from one character encoding to another as it is read (platform's Recoder):
// for a merge of guides that declare other encodings than its output's. Never touches a file.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "streams/byte_stream.hpp"

class ConvertedText : public ByteSource {
 public:
  ConvertedText(ByteSource& text, std::unique_ptr<Recoder> recoder)
      : text_(text), recoder_(std::move(recoder)) {}

  Status Read(char* buffer, size_t capacity, size_t& got) override;

 private:
  ByteSource& text_;
  std::unique_ptr<Recoder> recoder_;
  std::string in_;   // read, not yet converted (a character cut off)
  std::string out_;  // converted, not yet read
  size_t out_at_ = 0;
  bool ended_ = false;
};
