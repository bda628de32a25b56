#include "maps/name_key.hpp"

#include <array>
#include <vector>

#include "maps/unicode_fold.hpp"
#include "xmltv/xml_text.hpp"

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

// The marks some playlists put between a group tag and the name: U+2605, U+2022, U+25AA.
constexpr std::string_view kTagMarks[] = {"\xe2\x98\x85", "\xe2\x80\xa2", "\xe2\x96\xaa"};

struct Tagged {
  std::string_view tag;   // the tag's letters; empty when the name has none
  std::string_view rest;  // the name after it
};

// A leading group tag of 2-4 ASCII letters and the name after it, when something follows it:
// "US: CNN", "UK | BBC Two", "PL|TVN", "[EU] Eurosport", "|UK| BBC One", "(UK) BBC One",
// "DE - Das Erste", "UK ★ BBC One" (or '•', '▪'), and "UK-BBC One", where no blank stands
// before the dash only after two capitals ("ABC-News" is a name).
Tagged SplitGroupTag(std::string_view name) {
  const Tagged none{{}, name};
  size_t p = 0;
  while (p < name.size() && IsBlank(name[p])) ++p;
  char close = 0;
  if (p < name.size()) {
    if (name[p] == '[') close = ']';
    if (name[p] == '(') close = ')';
    if (name[p] == '|') close = '|';
  }
  if (close != 0) ++p;
  const size_t letters = p;
  while (p < name.size() && IsAsciiLetter(name[p])) ++p;
  const size_t count = p - letters;
  if (count < 2 || count > 4) return none;
  const std::string_view tag = name.substr(letters, count);
  if (close != 0) {
    if (p >= name.size() || name[p] != close) return none;
    ++p;
  } else {
    const size_t after_letters = p;
    while (p < name.size() && IsBlank(name[p])) ++p;
    if (p >= name.size()) return none;
    const bool blank = p > after_letters;
    const std::string_view at = name.substr(p);
    const bool two_capitals = count == 2 && IsUpper(tag[0]) && IsUpper(tag[1]);
    size_t mark = 0;
    if (at[0] == ':' || at[0] == '|' || (at[0] == '-' && (blank || two_capitals))) mark = 1;
    for (std::string_view m : kTagMarks) {
      if (blank && at.starts_with(m)) mark = m.size();
    }
    if (mark == 0) return none;
    p += mark;
  }
  const std::string_view rest = name.substr(p);
  for (char c : rest) {
    if (!IsBlank(c)) return {tag, rest};
  }
  return none;
}

std::string_view WithoutGroupTag(std::string_view name) {
  return SplitGroupTag(name).rest;
}

// Superscript and modifier letters and digits, as quality tags are written after a name
// ("BBC Oneᴴᴰ"): folded, they would join its last word.
bool IsSuperscript(char32_t c) {
  return (c >= 0x1D2C && c <= 0x1D6A) || (c >= 0x02B0 && c <= 0x02FF) ||
         (c >= 0x2070 && c <= 0x209F) || (c >= 0x1D9B && c <= 0x1DBF) || c == 0xB2 || c == 0xB3 ||
         c == 0xB9;
}

// The name with '&' as the word "and" and a space before every run of superscripts.
std::string Spaced(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 8);
  bool previous_superscript = false;
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    size_t length = 1;
    char32_t code = c;
    if (c >= 0xC0 && c < 0xE0 && i + 1 < name.size()) {
      length = 2;
      code = ((c & 0x1Fu) << 6) | (name[i + 1] & 0x3Fu);
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < name.size()) {
      length = 3;
      code = ((c & 0x0Fu) << 12) | ((name[i + 1] & 0x3Fu) << 6) | (name[i + 2] & 0x3Fu);
    }
    const bool superscript = c >= 0x80 && IsSuperscript(code);
    if (superscript && !previous_superscript) out += ' ';
    previous_superscript = superscript;
    if (c == '&') {
      out += " and ";  // folding keeps the word, where it would take '&' for punctuation
    } else {
      out.append(name.substr(i, length));
    }
    i += length;
  }
  return out;
}

constexpr std::array<std::string_view, 8> kQualityTags = {"hd", "fhd",  "uhd",   "4k",
                                                          "sd", "hevc", "1080p", "720p"};

bool IsQualityTag(std::string_view word) {
  for (std::string_view tag : kQualityTags) {
    if (word == tag) return true;
  }
  return false;
}

}  // namespace

std::string NameKey(std::string_view name) {
  const std::string text =
      name.find('&') == std::string_view::npos ? std::string(name) : UnescapeXml(name);
  const std::string folded = FoldForMatching(Spaced(WithoutGroupTag(text)));
  std::vector<std::string_view> words;
  const std::string_view view = folded;
  for (size_t p = 0; p < view.size();) {
    while (p < view.size() && view[p] == ' ') ++p;
    const size_t begin = p;
    while (p < view.size() && view[p] != ' ') ++p;
    if (p > begin) words.push_back(view.substr(begin, p - begin));
  }
  // '&' and the word "and" are one mark, which stays in the key: "B and" is not "B".
  for (std::string_view& word : words) {
    if (word == "and") word = "&";
  }
  size_t kept = words.size();
  while (kept > 1 && IsQualityTag(words[kept - 1])) --kept;
  std::string key;
  for (size_t w = 0; w < kept; ++w) key += words[w];
  return key;
}

std::string_view IdWithoutCountry(std::string_view id) {
  const size_t dot = id.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || id.size() - dot != 3) return id;
  if (!IsAsciiLetter(id[dot + 1]) || !IsAsciiLetter(id[dot + 2])) return id;
  return id.substr(0, dot);
}

std::string CountryTag(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::string_view tag = text.substr(begin, end - begin);
  if (tag.size() != 2 || !IsAsciiLetter(tag[0]) || !IsAsciiLetter(tag[1])) {
    tag = SplitGroupTag(text).tag;
  }
  if (tag.size() != 2) return {};
  std::string country(tag);
  for (char& c : country) {
    if (IsUpper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return country;
}
