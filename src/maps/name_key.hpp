// The key two channel names are compared by when a playlist is matched to a guide: names that
// differ only in what playlists and guides write differently get the same key. In order:
// references read back; a leading group tag of 2-4 ASCII letters ("US:", "UK |", "PL|",
// "[EU]", "|UK|", "(UK)", "DE -", "UK-", "UK ★") dropped; '&' and the word "and" one and the same
// mark, kept; Unicode folded (unicode_fold.hpp:
// compatibility forms, case, marks); trailing quality tags ("HD", "FHD", "UHD", "4K", "SD",
// "HEVC", "1080p", "720p", also written as superscripts after the name) dropped; then every
// space and punctuation mark. Digits and '+' stay: "2 ABC" is not "21 ABC", "ABC +1" is not
// "ABC". A name that is nothing but such tags keeps them.
#pragma once

#include <string>
#include <string_view>

std::string NameKey(std::string_view name);

// An id without a final country suffix of two letters: "bbc1.uk" is "bbc1"; else the id.
std::string_view IdWithoutCountry(std::string_view id);

// The country a text names by a two-letter code, lower-cased: the text itself ("DE"), or its
// group tag of two letters ("DE: DAZN 1", "[UK] BBC One"); empty when it names none.
std::string CountryTag(std::string_view text);
