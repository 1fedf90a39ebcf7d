// Small text helpers every protocol reader uses: line-end stripping, prefix tests, cutting to
// a buffer's room, a clamped number, white space, a case-insensitive search, the %XX escaping
// of URLs and text made printable.
#pragma once

#include <string>
#include <string_view>

// Removes a final line feed or carriage return, then one more if the new last character is
// one of the two. At most two characters go.
void ZapCRLF(char* s);
void ZapCRLF(std::string& s);

// Whether text starts with prefix (byte for byte).
bool begins_with(const char* text, const char* prefix);
bool begins_with(const std::string& text, const char* prefix);
// Whether text starts with prefix, letter case ignored.
bool begins_with_nocase(const char* text, const char* prefix);
// The text after prefix when text starts with it (byte for byte, or with letter case ignored),
// else nullptr.
const char* after_prefix(const char* text, const char* prefix);
const char* after_prefix_nocase(const char* text, const char* prefix);

// Shortens s to at most room bytes (a text that must fit a buffer of room + 1).
void cut_to(std::string& s, size_t room);

// The decimal number at the start of text as atoi reads it (leading white space and a sign
// allowed, 0 when no digit follows), limited to the range of int.
int leading_number(const char* text);

// The first position that is not a space, tab, line feed, vertical tab, form feed or
// carriage return (or the end).
char* skip_whitespace(char* s);
const char* skip_whitespace(const char* s);

namespace menud {
// First position in haystack where needle occurs regardless of letter case, or nullptr. An
// empty needle matches at the start of a non-empty haystack; an empty haystack matches
// nothing. (The C library's strcasestr finds an empty needle in an empty haystack; callers use
// this one: menud::strcasestr.)
const char* strcasestr(const char* haystack, const char* needle);
char* strcasestr(char* haystack, const char* needle);
}  // namespace menud

// Value of a hexadecimal digit; 0 for any other character.
int from_hex(char c);

// Copies in to out, turning "%" and the two characters after it into one byte. An escape cut
// short by the end of the text is dropped. out may be in itself; it is never longer than in.
void Fromhexstr(const char* in, char* out);
std::string Fromhexstr(std::string_view in);

// Copies in to out, leaving letters, digits and "./-_$" alone and writing every other byte
// as "%" and two lower-case hex digits. out needs room for three times the input plus the
// NUL. Nothing is done when either argument is nullptr.
void Tohexstr(const char* in, char* out);
std::string Tohexstr(std::string_view in);

// The text as it may be shown in a log line or echoed to a client: every control character
// (below 0x20, DEL, and the C1 controls U+0080-U+009F) and every byte that is not part of a
// well-formed UTF-8 sequence is written as "\x" and two upper-case hex digits; everything else
// (printable ASCII and well-formed UTF-8) stays as it is. Applying it twice changes nothing.
std::string printable_text(std::string_view text);
