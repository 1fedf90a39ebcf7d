/*
 * Copies text byte by byte into a new string, putting references in place of markup characters,
 * with one shared routine behind the text and attribute forms, limited or not.
 */
#include "object/html_escape.h"

namespace {

// The reference for c, or nullptr when c stands for itself.
const char* reference(char c, bool attr) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return attr ? "&quot;" : nullptr;
        case '\'':
            return attr ? "&#39;" : nullptr;
        default:
            return nullptr;
    }
}

// Drops a UTF-8 sequence that a cut left incomplete at the end of out.
void drop_partial_utf8(std::string& out) {
    size_t lead = out.size();
    while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) lead--;
    if (lead == 0) return;
    unsigned char c = static_cast<unsigned char>(out[lead - 1]);
    // The lead byte tells how long the sequence should be; after a cut at 2 bytes, the three-byte
    // E2 82 AC has left E2 82, and 2 < 3 removes both.
    size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (need > 1 && out.size() - (lead - 1) < need) out.resize(lead - 1);
}

std::string escape(std::string_view in, size_t max, bool attr) {
    std::string out;
    out.reserve(in.size() < max ? in.size() : max);
    for (char c : in) {
        const char* ref = reference(c, attr);
        std::string_view piece = ref != nullptr ? std::string_view(ref) : std::string_view(&c, 1);
        // A piece goes in whole or ends the copy: with max 6, "ab&" stops at "ab", since 2 + 5
        // exceeds 6. Stopping, not skipping, keeps the output a prefix of the full escaped text.
        if (out.size() + piece.size() > max) {
            drop_partial_utf8(out);
            break;
        }
        out.append(piece);
    }
    return out;
}

}  // namespace

std::string html_escape_text(std::string_view in, size_t max) {
    return escape(in, max, false);
}
std::string html_escape_attr(std::string_view in, size_t max) {
    return escape(in, max, true);
}
std::string html_escape_text(std::string_view in) {
    return escape(in, std::string::npos, false);
}
std::string html_escape_attr(std::string_view in) {
    return escape(in, std::string::npos, true);
}
