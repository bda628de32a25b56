// A web page where a guide or a playlist was expected: what a server sends for an error, a login
// or a check that the caller is a person. Told by its first bytes. Pure function over bytes.
#pragma once

#include <string_view>

// Whether `text` begins, after a UTF-8 byte order mark and blanks, with "<!DOCTYPE html" or
// "<html", in any letter case.
bool IsWebPage(std::string_view text);
