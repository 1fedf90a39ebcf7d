// Basic regular expressions with the compile-then-search meaning used throughout the server:
// a pattern is compiled once, then asked whether it matches anywhere in a text.
#pragma once

#include <regex.h>

#include <string>

class BasicRegex {
public:
    BasicRegex() = default;
    ~BasicRegex() { reset(); }
    BasicRegex(const BasicRegex&) = delete;
    BasicRegex& operator=(const BasicRegex&) = delete;

    // Compiles pattern (POSIX basic syntax). Returns an empty string on success, else the
    // compiler's message; on failure the previous pattern is gone.
    std::string compile(const char* pattern);
    // 1 when the pattern matches anywhere in text, 0 when not, -1 when nothing is compiled.
    int match(const char* text) const;
    bool compiled() const { return compiled_; }

private:
    void reset();
    regex_t re_{};
    bool compiled_ = false;
};

// The process-wide pattern of re_comp/re_exec. re_comp returns nullptr when the pattern
// compiled (a null or empty pattern keeps the current one) or an error text; re_exec returns
// 1 for a match anywhere in text, 0 for none, -1 when no pattern was compiled.
const char* re_comp(const char* pattern);
int re_exec(const char* text);
