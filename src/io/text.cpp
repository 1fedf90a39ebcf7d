#include "io/text.h"

#include <cctype>
#include <cstring>

namespace {

const char kHexDigits[] = "0123456789abcdef";
const char kAcceptable[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./-_$";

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

void ZapCRLF(char* s) {
    if (s == nullptr) return;
    size_t len = std::strlen(s);
    for (int k = 0; k < 2 && len > 0 && is_line_end(s[len - 1]); k++) s[--len] = '\0';
}

void ZapCRLF(std::string& s) {
    for (int k = 0; k < 2 && !s.empty() && is_line_end(s.back()); k++) s.pop_back();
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
    out.reserve(in.size() * 3);
    for (char ch : in) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (is_acceptable(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHexDigits[c >> 4]);
            out.push_back(kHexDigits[c & 0xf]);
        }
    }
    return out;
}

void Tohexstr(const char* in, char* out) {
    if (in == nullptr || out == nullptr) return;
    std::string hex = Tohexstr(std::string_view(in));
    std::memcpy(out, hex.c_str(), hex.size() + 1);
}
