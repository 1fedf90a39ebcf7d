/*
 * Walks the line once, building one word at a time, with quote flags deciding whether a blank ends
 * it, and refuses the whole line once a word or the list exceeds its limit.
 */
#include "io/command_line.h"

std::optional<std::vector<std::string>> FIOgetargv(const char* cmdline) {
    if (cmdline == nullptr) return std::nullopt;
    std::vector<std::string> words;
    std::string word;
    bool dquote = false;
    bool squote = false;
    auto add_char = [&](char c) {
        word.push_back(c);
        return static_cast<int>(word.size()) <= kFIOwordMax;
    };
    auto end_word = [&]() {
        words.push_back(word);
        word.clear();
        return static_cast<int>(words.size()) <= kFIOargsMax;
    };
    for (const char* p = cmdline; *p != '\0'; p++) {
        char c = *p;
        bool ok = true;
        if ((c == ' ' || c == '\t') && !dquote && !squote) {
            ok = end_word();
            while (p[1] == ' ' || p[1] == '\t') p++;
        } else if (c == '"') {
            if (!squote) dquote = !dquote;
        } else if (c == '\'') {
            if (!dquote) squote = !squote;
        } else if (c == '\\' && !dquote && !squote) {
            if (p[1] == '\0') break;
            ok = add_char(*++p);
        } else {
            ok = add_char(c);
        }
        if (!ok) return std::nullopt;
    }
    // Trailing blanks leave word empty, so "ls " gives one word.
    if (!word.empty() && !end_word()) return std::nullopt;
    return words;
}
