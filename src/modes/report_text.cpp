/*
 * Turns counts and lists of names into short pieces of report text, with limits that keep long
 * names and long lists readable.
 */
#include "modes/report_text.hpp"

#include <algorithm>

std::string Counted(size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

std::string CutName(std::string_view name) {
  constexpr size_t kLongest = 60;
  size_t characters = 0;
  for (size_t at = 0; at < name.size(); ++at) {
    // A byte that begins a character (not 10xxxxxx) is the start of the next one.
    if ((static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) continue;
    // The cut falls where character 61 begins, so no character is split: 60 characters come back
    // whole, 61 become 60 and an ellipsis.
    if (characters++ == kLongest) return std::string(name.substr(0, at)) + "\xe2\x80\xa6";
  }
  return std::string(name);
}

std::string ListOfNames(const std::vector<std::string>& names, std::string_view empty,
                        size_t total) {
  constexpr size_t kListed = 10;
  // A total below the list's own size is raised to it: 12 names with a total of 0 give ten names
  // and "and 2 more".
  total = std::max(total, names.size());
  std::string text;
  for (size_t i = 0; i < names.size() && i < kListed; ++i) {
    if (i > 0) text += ", ";
    text += names[i].empty() ? std::string(empty) : CutName(names[i]);
  }
  if (total > kListed) text += ", and " + std::to_string(total - kListed) + " more";
  return text;
}
