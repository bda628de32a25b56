/*
 * Folds UTF-8 text into a form in which two spellings of a name can be compared. Pure ASCII takes
 * a byte loop; other text goes through utf8proc, whose result is walked a character at a time so
 * that whatever is not a letter, number or '+' becomes a space. Text that utf8proc refuses drops
 * back to the byte loop. Neighbouring spaces are not joined and the ends are not trimmed.
 */
#include "maps/unicode_fold.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace {

bool IsAsciiWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+';
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Plain ASCII needs no tables: most names are.
std::string FoldAscii(std::string_view text) {
  // The result starts as all spaces and has the input's length, so a byte the loop does not copy
  // is already a space: "A&E" gives "a e".
  std::string out(text.size(), ' ');
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = AsciiLower(text[i]);
    if (IsAsciiWordByte(c) || static_cast<unsigned char>(c) >= 0x80) out[i] = c;
  }
  return out;
}

bool IsWordCharacter(utf8proc_int32_t c) {
  if (c == '+') return true;
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string FoldForMatching(std::string_view utf8) {
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return FoldAscii(utf8);
  utf8proc_uint8_t* mapped = nullptr;
  const auto options =
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_COMPOSE |
                                     UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK | UTF8PROC_IGNORE);
  const utf8proc_ssize_t size =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                   static_cast<utf8proc_ssize_t>(utf8.size()), &mapped, options);
  // A negative size is an error code, as for text that is not valid UTF-8.
  if (size < 0) return FoldAscii(utf8);
  // The library allocates the result with malloc, so it must go back through free, on every way
  // out.
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(mapped, &std::free);
  std::string out;
  out.reserve(static_cast<size_t>(size));
  for (utf8proc_ssize_t at = 0; at < size;) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(mapped + at, size - at, &c);
    if (length <= 0) break;  // not after a successful map
    if (IsWordCharacter(c)) {
      out.append(reinterpret_cast<const char*>(mapped + at), static_cast<size_t>(length));
    } else {
      out += ' ';
    }
    at += length;
  }
  return out;
}
