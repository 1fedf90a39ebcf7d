/*
 * Text helpers that work on bytes, without regard to locale except in the case-insensitive
 * comparisons and the upper-casing of hex digits. The C-string and std::string forms of a helper
 * follow the same rules. The two escapers share one digit table: Tohexstr writes bytes outside a
 * fixed set as %xx, which Fromhexstr turns back, while printable_text walks UTF-8 sequences and
 * escapes only what cannot be shown.
 */
#include "io/text.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char kHexDigits[] = "0123456789abcdef";
const char kAcceptable[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./-_$";

// The lookup table is filled on the first call and kept for later ones. The parameter is unsigned
// because it is the index: a negative char would point before the table.
bool is_acceptable(unsigned char c) {
    static bool acceptable_inited = false;
    static bool table[256];
    if (!acceptable_inited) {
        for (const char* p = kAcceptable; *p != '\0'; p++)
            table[static_cast<unsigned char>(*p)] = true;
        acceptable_inited = true;
    }
    return table[c];
}

bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool begins_with(const char* text, const char* prefix) {
    // strncmp stops at the terminator of a text shorter than prefix, so that is a plain mismatch
    // and not a read past the end. An empty prefix matches every text.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool begins_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool begins_with_nocase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

const char* after_prefix(const char* text, const char* prefix) {
    return begins_with(text, prefix) ? text + std::strlen(prefix) : nullptr;
}

const char* after_prefix_nocase(const char* text, const char* prefix) {
    return begins_with_nocase(text, prefix) ? text + std::strlen(prefix) : nullptr;
}

void ZapCRLF(char* s) {
    if (s == nullptr) return;
    size_t len = std::strlen(s);
    // "abc\r\n" becomes "abc", while "abc\n\n\n" keeps one line feed. The test of len comes first,
    // so an empty string is never indexed at -1.
    for (int k = 0; k < 2 && len > 0 && is_line_end(s[len - 1]); k++) s[--len] = '\0';
}

void ZapCRLF(std::string& s) {
    for (int k = 0; k < 2 && !s.empty() && is_line_end(s.back()); k++) s.pop_back();
}

void cut_to(std::string& s, size_t room) {
    if (s.size() > room) s.resize(room);
}

int leading_number(const char* text) {
    // strtol itself stops at the limits of long, so the tests below are enough for any number of
    // digits. Where long has 64 bits, "3000000000" gives INT_MAX instead of a wrapped value.
    long n = std::strtol(text, nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

char* skip_whitespace(char* s) {
    while (*s != '\0' && is_space(*s)) s++;
    return s;
}

const char* skip_whitespace(const char* s) {
    while (*s != '\0' && is_space(*s)) s++;
    return s;
}

namespace menud {

const char* strcasestr(const char* haystack, const char* needle) {
    if (haystack == nullptr || needle == nullptr || *haystack == '\0') return nullptr;
    size_t nlen = std::strlen(needle);
    for (const char* p = haystack; *p != '\0'; p++) {
        // strncasecmp stops at the end of haystack, so a needle longer than what remains does not
        // match and is not read past the terminator.
        if (strncasecmp(p, needle, nlen) == 0) return p;
    }
    return nullptr;
}

char* strcasestr(char* haystack, const char* needle) {
    return const_cast<char*>(strcasestr(static_cast<const char*>(haystack), needle));
}

}  // namespace menud

int from_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

void Fromhexstr(const char* in, char* out) {
    if (in == nullptr || out == nullptr) return;
    // Reading runs ahead of writing, so in and out may be one buffer.
    while (*in != '\0') {
        if (*in == '%') {
            // Both characters are tested, in this order, before either is used: "a%4" ends here
            // and yields "a".
            if (in[1] == '\0' || in[2] == '\0') break;
            *out++ = static_cast<char>(16 * from_hex(in[1]) + from_hex(in[2]));
            in += 3;
        } else {
            *out++ = *in++;
        }
    }
    *out = '\0';
}

std::string Fromhexstr(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        if (in[i] == '%') {
            // The subtraction cannot wrap, because i is below the size. An escape needs three
            // bytes, so with fewer left the rest is dropped.
            if (in.size() - i < 3) break;
            out.push_back(static_cast<char>(16 * from_hex(in[i + 1]) + from_hex(in[i + 2])));
            i += 3;
        } else {
            out.push_back(in[i++]);
        }
    }
    return out;
}

std::string Tohexstr(std::string_view in) {
    std::string out;
    // Three output bytes for one input byte is the worst case, so the loop never reallocates.
    out.reserve(in.size() * 3);
    for (char ch : in) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (is_acceptable(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // The high half comes first: a space, 0x20, becomes "%20".
            out.push_back(kHexDigits[c >> 4]);
            out.push_back(kHexDigits[c & 0xf]);
        }
    }
    return out;
}

void Tohexstr(const char* in, char* out) {
    if (in == nullptr || out == nullptr) return;
    std::string hex = Tohexstr(std::string_view(in));
    // The extra byte is the terminator. The result is complete before out is written, so out may
    // be the same buffer as in when it has the room.
    std::memcpy(out, hex.c_str(), hex.size() + 1);
}

namespace {

// The length of the well-formed UTF-8 sequence of two or more bytes that begins text[at], or 0
// when none begins there (no overlong forms, no surrogates, nothing beyond U+10FFFF).
size_t utf8_sequence(std::string_view text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t len = 0;
    if (lead >= 0xC2 && lead <= 0xDF) len = 2;
    if (lead >= 0xE0 && lead <= 0xEF) len = 3;
    if (lead >= 0xF0 && lead <= 0xF4) len = 4;
    // Continuation bytes, the leads C0 and C1 and those above F4 leave len at 0. A sequence cut
    // off by the end of the text is refused before its missing bytes are read.
    if (len == 0 || at + len > text.size()) return 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // Four leads narrow the second byte: E0 80 and F0 80 would begin overlong forms, ED A0 a
    // surrogate, and F4 90 a value above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < len; i++) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    }
    return len;
}

void append_escaped(std::string& out, unsigned char c) {
    out += "\\x";
    out += static_cast<char>(std::toupper(kHexDigits[c >> 4]));
    out += static_cast<char>(std::toupper(kHexDigits[c & 0x0F]));
}

}  // namespace

std::string printable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            at++;
            continue;
        }
        size_t len = c >= 0x80 ? utf8_sequence(text, at) : 0;
        // U+0080-U+009F, the C1 controls, are C2 80 to C2 9F.
        bool c1_control = len == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        // Only one byte is consumed, so reading resumes at the very next one: E2 82 41 gives
        // "\xE2\x82A", and the letter after the broken sequence survives.
        if (len == 0) {
            append_escaped(out, c);
            at++;
            continue;
        }
        for (size_t i = 0; i < len; i++) {
            // Both bytes of a C1 control are escaped, so C2 85 becomes "\xC2\x85" and no lone lead
            // byte is left in the output.
            if (c1_control)
                append_escaped(out, static_cast<unsigned char>(text[at + i]));
            else
                out += text[at + i];
        }
        at += len;
    }
    return out;
}
