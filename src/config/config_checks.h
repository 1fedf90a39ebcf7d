// What is wrong with a configuration line, in words for the administrator. The reader prints
// these after the line's own message ("Bad line '%s'"), as FILE:LINE: reason, and `menud -t`
// prints one for every problem of a file.
#pragma once

#include <string>
#include <vector>

// The kinds of value a keyword takes (the keyword table of config_keywords.cpp).
enum class KeywordValue { Unknown, Text, Number, Line, Reader };
KeywordValue GDCkeywordValue(const char* keyword);
// Every keyword the reader knows, as the table spells it.
std::vector<std::string> GDCkeywordNames();

// AUXCONF's "pattern file" or "\"pattern\"Xfile": false when the value has neither form.
[[nodiscard]] bool GDCsplitAuxconf(const char* value, std::string& pattern, std::string& file);

// Why the line must not be taken, or "" when nothing is wrong that the keyword table would
// accept: an unknown keyword, a missing value, a number that is not one, a pattern that does
// not compile, an access rule whose host can never match.
std::string GDCcheckLine(const char* keyword, const char* value);
// Why the keyword table refused the value of a known keyword (the form it expects).
std::string GDCrefusalReason(const char* keyword);
