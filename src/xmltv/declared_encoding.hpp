// The character encoding a guide declares in its XML declaration, and whether two names name the
// same one. Pure functions over bytes.
#pragma once

#include <string>
#include <string_view>

// The value of the encoding of the XML declaration that `head`, the first bytes of a text (after
// a UTF-8 byte order mark), begins with; "UTF-8", as XML takes it, when it has none.
std::string DeclaredEncoding(std::string_view head);

// Whether two encoding names name the same encoding: letter case, '-', '_' and blanks aside
// ("utf8" is "UTF-8").
bool SameEncoding(std::string_view a, std::string_view b);
