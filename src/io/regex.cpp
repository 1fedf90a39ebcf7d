#include "io/regex.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {
BasicRegex g_current;
std::string g_error;
}  // namespace

struct SharedPattern::Compiled {
    std::string text;
    std::string error;
    BasicRegex re;
};

namespace {

// What this process compiled, by pattern text. Rows hold their own reference, so emptying the
// table when it is full (patterns read from link files could otherwise pile up) takes nothing
// from them.
constexpr size_t kCompiledPatternsMax = 256;

std::unordered_map<std::string_view, std::shared_ptr<const SharedPattern::Compiled>>&
compiled_patterns() {
    static auto* table =
        new std::unordered_map<std::string_view, std::shared_ptr<const SharedPattern::Compiled>>();
    return *table;
}

}  // namespace

SharedPattern::SharedPattern(const char* pattern) {
    if (pattern == nullptr) return;
    auto& table = compiled_patterns();
    if (auto found = table.find(pattern); found != table.end()) {
        compiled_ = found->second;
        return;
    }
    auto made = std::make_shared<Compiled>();
    made->text = pattern;
    made->error = made->re.compile(pattern);
    if (table.size() >= kCompiledPatternsMax) table.clear();
    table.emplace(made->text, made);
    compiled_ = std::move(made);
}

const char* SharedPattern::value() const {
    return compiled_ ? compiled_->text.c_str() : nullptr;
}

const char* SharedPattern::c_str() const {
    return compiled_ ? compiled_->text.c_str() : "";
}

bool SharedPattern::compiled() const {
    return compiled_ && compiled_->re.compiled();
}

const std::string& SharedPattern::error() const {
    static const std::string none = "No previous regular expression";
    return compiled_ ? compiled_->error : none;
}

int SharedPattern::match(const char* text) const {
    return compiled_ ? compiled_->re.match(text) : -1;
}

void BasicRegex::reset() {
    if (compiled_) regfree(&re_);
    compiled_ = false;
    literal_ = Literal();
    lead_.clear();
}

namespace {

// The plain text a basic pattern stands for, when it is one: its characters taken as they
// stand, an escaped special character as itself; "^" only first, "$" only last.
bool literal_of(std::string_view pattern, bool& at_start, bool& at_end, std::string& text) {
    at_start = !pattern.empty() && pattern.front() == '^';
    if (at_start) pattern.remove_prefix(1);
    // A final "$" anchors unless it is escaped; an escape is the odd one of a run of "\".
    size_t slashes = 0;
    if (!pattern.empty() && pattern.back() == '$') {
        while (slashes + 1 < pattern.size() && pattern[pattern.size() - 2 - slashes] == '\\')
            slashes++;
    }
    at_end = !pattern.empty() && pattern.back() == '$' && slashes % 2 == 0;
    if (at_end) pattern.remove_suffix(1);
    text.clear();
    for (size_t i = 0; i < pattern.size(); i++) {
        char c = pattern[i];
        if (c == '\\') {
            if (i + 1 == pattern.size()) return false;
            char next = pattern[++i];
            if (std::string_view(".*[]\\^$").find(next) == std::string_view::npos) return false;
            text += next;
        } else if (std::string_view(".*[]^$").find(c) != std::string_view::npos) {
            return false;
        } else {
            text += c;
        }
    }
    return true;
}

// Characters that stand for themselves in a basic expression, whatever follows the pattern's
// "^" (letters, digits and a few marks; anything else ends the lead).
bool plain_character(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x80 && std::isalnum(u) != 0) || std::strchr("#%&',-/:;<=>@_~ \"!", c) != nullptr;
}

// The characters after a leading "^" up to the first one with a meaning; a repetition or an
// escape that follows takes the last of them back, as it may make it optional. A pattern
// with an alternative ("\|") anywhere has no lead.
std::string anchored_lead(const char* pattern) {
    if (pattern[0] != '^' || std::strstr(pattern, "\\|") != nullptr) return "";
    std::string lead;
    const char* p = pattern + 1;
    while (*p != '\0' && plain_character(*p)) lead += *p++;
    if (*p != '\0' && std::strchr("*\\{?+", *p) != nullptr && !lead.empty()) lead.pop_back();
    return lead;
}

}  // namespace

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
    literal_.plain = literal_of(pattern, literal_.at_start, literal_.at_end, literal_.text);
    lead_ = anchored_lead(pattern);
    return "";
}

int BasicRegex::match(const char* text) const {
    if (!compiled_) return -1;
    if (text == nullptr) return 0;
    if (literal_.plain) {
        std::string_view t(text);
        const std::string& lit = literal_.text;
        if (literal_.at_start && literal_.at_end) return t == lit ? 1 : 0;
        if (literal_.at_start) return t.starts_with(lit) ? 1 : 0;
        if (literal_.at_end) return t.ends_with(lit) ? 1 : 0;
        return t.find(lit) != std::string_view::npos ? 1 : 0;
    }
    if (std::strncmp(text, lead_.c_str(), lead_.size()) != 0) return 0;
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
