#include "xmltv/web_page.hpp"

#include <cstddef>

namespace {

// Whether `text` begins with `lower`, ASCII letters in any case.
bool StartsWithFolded(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// After a name: the end, a blank or the end of the tag; "<htmlx" is another name.
bool EndsName(std::string_view text, size_t at) {
  if (at >= text.size()) return true;
  const char c = text[at];
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

}  // namespace

bool IsWebPage(std::string_view text) {
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  while (!text.empty() &&
         (text[0] == ' ' || text[0] == '\t' || text[0] == '\r' || text[0] == '\n')) {
    text.remove_prefix(1);
  }
  for (const std::string_view start :
       {std::string_view("<!doctype html"), std::string_view("<html")}) {
    if (StartsWithFolded(text, start) && EndsName(text, start.size())) return true;
  }
  return false;
}
