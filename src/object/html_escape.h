// Escaping of text placed in HTML pages: element text and attribute values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Element text: "&", "<" and ">" become character references.
std::string html_escape_text(std::string_view in);
// A quoted attribute value: as element text, and also '"' and "'".
std::string html_escape_attr(std::string_view in);

// The same, giving at most max bytes of output: the text is cut before the first character
// whose escaped form would not fit whole, so no reference and no UTF-8 sequence is cut in two.
std::string html_escape_text(std::string_view in, size_t max);
std::string html_escape_attr(std::string_view in, size_t max);
