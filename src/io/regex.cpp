#include "io/regex.h"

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
