// Names folded for matching on Windows, where no build of utf8proc is packaged: the system's own
// normalisation and character tables stand in for it (the same contract, unicode_fold.hpp).

#include <windows.h>

#include <string>
#include <vector>

#include "maps/unicode_fold.hpp"

// Names folded for matching, by the system's own tables: compatibility decomposition
// (NormalizeString), lower case (LCMapStringEx), marks dropped and every character that is
// neither a letter nor a digit nor '+' made a space (GetStringTypeW).
std::string FoldForMatching(std::string_view utf8) {
  std::string ascii(utf8.size(), ' ');
  bool is_ascii = true;
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    if (static_cast<unsigned char>(c) >= 0x80) is_ascii = false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
        static_cast<unsigned char>(c) >= 0x80) {
      ascii[i] = c;
    }
  }
  if (is_ascii || utf8.size() > 0x7fffffff / 4) return ascii;
  const int size = static_cast<int>(utf8.size());
  const int wide_size =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (wide_size <= 0) return ascii;  // not UTF-8: as bytes
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), wide_size);
  int decomposed_size = ::NormalizeString(NormalizationKD, wide.data(), wide_size, nullptr, 0);
  std::wstring decomposed;
  for (int attempt = 0; attempt < 4 && decomposed_size > 0; ++attempt) {
    decomposed.assign(static_cast<size_t>(decomposed_size), L'\0');
    decomposed_size = ::NormalizeString(NormalizationKD, wide.data(), wide_size, decomposed.data(),
                                        decomposed_size);
    if (decomposed_size > 0) break;
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return ascii;
    decomposed_size = -decomposed_size;  // an estimate to try again with
  }
  if (decomposed_size <= 0) return ascii;
  decomposed.resize(static_cast<size_t>(decomposed_size));
  std::wstring lower(decomposed.size(), L'\0');
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, decomposed.data(), decomposed_size,
                      lower.data(), decomposed_size, nullptr, nullptr, 0) != decomposed_size) {
    return ascii;
  }
  std::vector<WORD> kind(lower.size()), marks(lower.size());
  ::GetStringTypeW(CT_CTYPE1, lower.data(), decomposed_size, kind.data());
  ::GetStringTypeW(CT_CTYPE3, lower.data(), decomposed_size, marks.data());
  std::wstring kept;
  for (size_t i = 0; i < lower.size(); ++i) {
    const wchar_t c = lower[i];
    if ((marks[i] & C3_NONSPACING) != 0) continue;
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    kept += (kind[i] & (C1_ALPHA | C1_DIGIT)) != 0 || c == L'+' || surrogate ? c : L' ';
  }
  const int kept_size = static_cast<int>(kept.size());
  const int out_size =
      ::WideCharToMultiByte(CP_UTF8, 0, kept.data(), kept_size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(out_size > 0 ? out_size : 0), ' ');
  ::WideCharToMultiByte(CP_UTF8, 0, kept.data(), kept_size, out.data(), out_size, nullptr, nullptr);
  return out;
}
