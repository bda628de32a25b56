/*
 * Converts text between its literal form and XML's references. UnescapeXml looks from each '&' for
 * a ';' and sends a numeric body through NumericReference and then AppendUtf8; whatever either of
 * them refuses is copied as it stands. The two escaping functions share EscapeEach and differ only
 * in the characters they ask it to replace. Nothing is kept between calls.
 */
#include "xmltv/xml_text.hpp"

#include <cstdint>

namespace {

// Appends code point `c` in UTF-8; false for what no character reference may name.
bool AppendUtf8(uint32_t c, std::string& out) {
  // The refusal comes before anything is appended. Surrogates (0xD800 to 0xDFFF) and values above
  // 0x10FFFF have no UTF-8 form, and XML forbids 0.
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9, for example, gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return true;
}

// The code point of the numeric reference body `digits` (after "&#", before ';'), or -1.
int64_t NumericReference(std::string_view digits) {
  const bool hex = !digits.empty() && digits[0] == 'x';
  if (hex) digits.remove_prefix(1);
  // Eight digits reach at most 0xFFFFFFFF, so the caller's cast to uint32_t cannot wrap a huge
  // value round to a valid code point.
  if (digits.empty() || digits.size() > 8) return -1;
  int64_t value = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    value = value * (hex ? 16 : 10) + digit;
  }
  return value;
}

// The reference that stands for one of the five characters XML predefines.
std::string_view Reference(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return "&apos;";
  }
}

// `text` with each byte of `special` written as its reference.
std::string EscapeEach(std::string_view text, std::string_view special) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // `special` may hold only the five predefined characters: Reference answers "&apos;" for
    // whatever it does not list.
    if (special.find(c) != std::string_view::npos) {
      out += Reference(c);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string UnescapeXml(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    const size_t semicolon = value[i] == '&' ? value.find(';', i + 1) : std::string_view::npos;
    // The longest reference accepted, "&#x" with eight digits, has its ';' 11 bytes after the '&',
    // so the limit drops none.
    if (semicolon == std::string_view::npos || semicolon - i > 12) {
      out += value[i++];
      continue;
    }
    const std::string_view name = value.substr(i + 1, semicolon - i - 1);
    const size_t before = out.size();
    bool known = true;
    if (name == "amp") {
      out += '&';
    } else if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.starts_with('#')) {
      const int64_t c = NumericReference(name.substr(1));
      known = c >= 0 && AppendUtf8(static_cast<uint32_t>(c), out);
    } else {
      known = false;
    }
    if (known) {
      i = semicolon + 1;
    } else {
      // Only the '&' is passed over, so a reference inside the rejected stretch is still found:
      // "&x&amp;" becomes "&x&".
      out.resize(before);
      out += value[i++];
    }
  }
  return out;
}

std::string EscapeAttribute(std::string_view text, char quote) {
  return EscapeEach(text, quote == '"' ? "&<\"" : "&<'");
}

std::string EscapeText(std::string_view text) {
  return EscapeEach(text, "&<>");
}
