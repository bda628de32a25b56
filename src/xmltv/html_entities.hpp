// HTML's named characters (those of HTML 4: "nbsp", "eacute", "copy", ...), which guides made from
// web pages carry as references XML does not know. Pure function.
#pragma once

#include <string_view>

// The code point of the character HTML names `name` (letter case counts), or -1.
long HtmlCharacter(std::string_view name);
