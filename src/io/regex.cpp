#include "io/regex.h"

namespace {
BasicRegex g_current;
std::string g_error;
}  // namespace

void BasicRegex::reset() {
    if (compiled_) regfree(&re_);
    compiled_ = false;
}

std::string BasicRegex::compile(const char* pattern) {
    reset();
    if (pattern == nullptr) return "No previous regular expression";
    int rc = regcomp(&re_, pattern, REG_NOSUB);
    if (rc != 0) {
        char msg[256];
        regerror(rc, &re_, msg, sizeof msg);
        // A pattern that did not compile holds nothing to free: regfree is only for compiled
        // ones.
        return msg[0] != '\0' ? msg : "invalid regular expression";
    }
    compiled_ = true;
    return "";
}

int BasicRegex::match(const char* text) const {
    if (!compiled_) return -1;
    if (text == nullptr) return 0;
    return regexec(&re_, text, 0, nullptr, 0) == 0 ? 1 : 0;
}

const char* re_comp(const char* pattern) {
    if (pattern == nullptr || *pattern == '\0') {
        return g_current.compiled() ? nullptr : "No previous regular expression";
    }
    g_error = g_current.compile(pattern);
    return g_error.empty() ? nullptr : g_error.c_str();
}

int re_exec(const char* text) {
    return g_current.match(text);
}
