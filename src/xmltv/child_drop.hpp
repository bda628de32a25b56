// Child elements of an element left out by name, for lighter programmes: a programme without its
// descriptions, credits or icons. Pure functions over bytes; the caller holds the element.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

// `element` (a whole element: its start tag, content and end tag, lines ended by CR LF) with
// every child element whose name is one of `names` left out with its content, appended to
// `out`; a child that stood on a line of its own takes that line with it. Grandchildren are
// kept, whatever their names. Returns how many children were left out.
size_t DropChildren(std::string_view element, std::span<const std::string> names, std::string& out);
// The same, each part of `element` that is kept handed to `keep` in turn.
size_t DropChildren(std::string_view element, std::span<const std::string> names,
                    const std::function<void(std::string_view)>& keep);
