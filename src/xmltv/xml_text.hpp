// The little XML the channel map needs: references in attribute values read back to their text,
// and text escaped for an attribute value or for element content. Pure functions over bytes.
#pragma once

#include <string>
#include <string_view>

// The text of `value` with the references &amp; &lt; &gt; &quot; &apos; and numeric character
// references (&#N; &#xH;, written out in UTF-8) replaced by what they stand for. Anything else
// that begins with '&' stays as it is.
std::string UnescapeXml(std::string_view value);

// `text` for an attribute value quoted with `quote` (' or "): & < and that quote as references.
std::string EscapeAttribute(std::string_view text, char quote);

// `text` for element content: & < > as references.
std::string EscapeText(std::string_view text);
