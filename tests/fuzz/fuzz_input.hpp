// How a fuzz input is read: FROM \0 TO \0 DISPLAY \0 B GUIDE..., where the byte B picks the
// reader's and the writer's block sizes. Missing fields take defaults; an empty FROM becomes "A".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FuzzCase {
  std::string from = "A", to = "X", display;
  size_t read_block = 4096, write_block = 4096;
  std::string guide;
};

inline FuzzCase DecodeFuzzInput(const uint8_t* data, size_t size) {
  FuzzCase c;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string* fields[] = {&c.from, &c.to, &c.display};
  size_t at = 0;
  for (std::string* field : fields) {
    const size_t nul = bytes.find('\0', at);
    if (nul == std::string::npos) {
      c.guide = bytes.substr(at);
      if (c.from.empty()) c.from = "A";
      return c;
    }
    *field = bytes.substr(at, nul - at);
    at = nul + 1;
  }
  if (at < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[at++]);
    c.read_block = 1 + (b & 0x0f) * (b & 0x80 ? 4096 : 3);
    c.write_block = 1 + ((b >> 4) & 0x07) * 37;
  }
  c.guide = bytes.substr(at);
  if (c.from.empty()) c.from = "A";
  return c;
}
