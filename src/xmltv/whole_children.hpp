// Where the text of a guide cut short is whole: given the last stretch of it, which ends where
// the text does and begins at the root's level, outside any of its children, how much of the
// stretch holds whole children (elements, comments, instructions) and whether the root's own
// end tag is in it. A reader takes what comes before that point, closed with the root's end tag.
// Pure function over bytes.
#pragma once

#include <cstddef>
#include <string_view>

struct WholeEnd {
  size_t keep = 0;           // the bytes of the stretch to keep
  bool root_closed = false;  // they end with the root's end tag (and its line end)
};

// The children that end are kept, each with the blanks and line end after it; what follows the
// last of them (a child cut off, a tag cut off, text, an end tag of no child) is not. The root is
// XMLTV's, "tv".
WholeEnd WholeChildrenEnd(std::string_view stretch);
