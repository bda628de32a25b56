// Unicode text folded for matching names: compatibility forms (superscript ᴴᴰ is HD, ﬁ is fi),
// case folded, accents and other marks removed, and every character that is neither a letter
// nor a digit nor '+' turned into one space. Built on utf8proc where the build has it, on the
// system's own normalisation calls on Windows (platform_windows.cpp). Text that is not valid
// UTF-8 is folded as bytes: ASCII letters lowered, other bytes above 0x7f kept.
#pragma once

#include <string>
#include <string_view>

std::string FoldForMatching(std::string_view utf8);
