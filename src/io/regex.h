// Basic regular expressions with the compile-then-search meaning used throughout the server:
// a pattern is compiled once, then asked whether it matches anywhere in a text.
#pragma once

#include <regex.h>

#include <memory>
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
    // A plain-text pattern is answered by comparing bytes; for any other, a text that does not
    // begin with the pattern's lead is told apart without the matcher.
    int match(const char* text) const;
    bool compiled() const { return compiled_; }
    // The plain characters that begin every text the pattern matches ("core" for "^core$");
    // "" when the pattern is not anchored at the start or begins with a character of meaning.
    const std::string& lead() const { return lead_; }

  private:
    void reset();
    regex_t re_{};
    bool compiled_ = false;
    // A pattern that is a plain text (with "^" at its start or "$" at its end at most, and
    // special characters only escaped) is matched by comparing bytes: no regexec, and none of
    // the tables it builds in every new process. Both give the same answers in the C locale.
    struct Literal {
        bool plain = false;
        bool at_start = false;  // "^"
        bool at_end = false;    // "$"
        std::string text;
    } literal_;
    std::string lead_;
};

// A configured pattern kept with its compiled form. Each pattern text is compiled at most once
// per process (a process-wide table keeps what was compiled, bounded in size), and copies
// share the compiled form, so testing a pattern against every file name or request costs no
// compilation.
class SharedPattern {
  public:
    SharedPattern() = default;  // no pattern: value() is nullptr and nothing matches
    explicit SharedPattern(const char* pattern);

    const char* value() const;
    // The pattern, or "" when there is none.
    const char* c_str() const;
    // Whether the pattern compiled; when not, error() holds the compiler's message.
    bool compiled() const;
    const std::string& error() const;
    // As BasicRegex::match: -1 when the pattern did not compile or there is none.
    int match(const char* text) const;

    struct Compiled;  // the text, the compiler's message and the compiled pattern

  private:
    std::shared_ptr<const Compiled> compiled_;
};

// The process-wide pattern of re_comp/re_exec. re_comp returns nullptr when the pattern
// compiled (a null or empty pattern keeps the current one) or an error text; re_exec returns
// 1 for a match anywhere in text, 0 for none, -1 when no pattern was compiled.
const char* re_comp(const char* pattern);
int re_exec(const char* text);
