/*
 * Searches the XML declaration as plain bytes, without parsing it, and falls back to UTF-8
 * wherever the value is missing or not properly quoted.
 */
#include "xmltv/declared_encoding.hpp"

namespace {

// Folds ASCII letters alone, so the locale plays no part: "iso_8859-1" becomes "ISO88591".
std::string Key(std::string_view name) {
  std::string key;
  for (const char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

}  // namespace

std::string DeclaredEncoding(std::string_view head) {
  if (head.starts_with("\xef\xbb\xbf")) head.remove_prefix(3);
  if (!head.starts_with("<?xml")) return "UTF-8";
  const size_t end = head.find("?>");
  // Without a "?>", `end` is npos and the whole of `head` is searched.
  const std::string_view declaration = head.substr(0, end);
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return "UTF-8";
  at += 8;
  while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '=')) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
    return "UTF-8";
  }
  const size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) return "UTF-8";
  return std::string(declaration.substr(at + 1, close - at - 1));
}

bool SameEncoding(std::string_view a, std::string_view b) {
  return Key(a) == Key(b);
}
