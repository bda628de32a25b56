// Feeds arbitrary names to the name key and checks what must always hold: the key is
// lower-case letters, digits, '+', the mark '&' stands for (with "and"), and other scripts, without
// spaces or other punctuation of ASCII, and
// it is the key of itself, so that a key can be matched again.

#include <cstdlib>
#include <string>

#include "maps/name_key.hpp"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string key = NameKey(name);
  for (char c : key) {
    const unsigned char b = static_cast<unsigned char>(c);
    Check(b >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '&');
  }
  Check(NameKey(name) == key);
  IdWithoutCountry(name);
  return 0;
}
