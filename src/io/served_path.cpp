#include "io/served_path.h"

#include <cstring>
#include <utility>

#include "io/dedot.h"
#include "io/openers.h"
#include "io/text.h"

namespace {

constexpr char kValidatePrefix[] = "validate ";
constexpr char kSourceSuffix[] = ".src";

// One pass of the openers' cleaning, with every run of "/" made one.
std::string cleaned_once(const std::string& in) {
    std::string path = in;
    dedot2(path.c_str(), path.data());
    path.resize(std::strlen(path.c_str()));
    std::string out;
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

// The system resolves "//x" and "/./x" (which a pass of the cleaning can leave behind, as in
// "/.//x") as "/x": the cleaning is repeated until nothing changes, so that no spelling of a
// path escapes the patterns.
ServedPath reaching(const char* raw) {
    std::string path = anchor_client_path(raw);
    // The cleaning changes only runs of "/" and names that begin with "."; a path with
    // neither is clean already (the common case: every item a scan lists).
    bool clean = path.find("//") == std::string::npos && path.find("/.") == std::string::npos;
    if (!clean) {
        for (std::string next = cleaned_once(path); next != path; next = cleaned_once(path))
            path = std::move(next);
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path[0] != '/') path.insert(0, "/");
    return {Reach::kPath, std::move(path)};
}

ServedPath nothing() {
    return {Reach::kNothing, {}};
}

ServedPath unknown() {
    return {Reach::kUnknown, {}};
}

// "R" start "-" end "-" path.
ServedPath range_path(const char* sel) {
    const char* dash = std::strchr(sel, '-');
    dash = dash != nullptr ? std::strchr(dash + 1, '-') : nullptr;
    return dash != nullptr ? reaching(dash + 1) : unknown();
}

// "exec:" arguments ":" path; without a second ":" the request gets no reply.
ServedPath program_path(const char* sel) {
    const char* colon = std::strrchr(sel + 5, ':');
    return colon != nullptr ? reaching(colon + 1) : nothing();
}

ServedPath source_path(const char* name) {
    std::string path = name;
    size_t n = sizeof kSourceSuffix - 1;
    if (path.size() <= n || path.compare(path.size() - n, n, kSourceSuffix) != 0)
        path += kSourceSuffix;
    return reaching(path.c_str());
}

}  // namespace

ServedPath served_path(const char* selector) {
    if (selector == nullptr) return unknown();
    const char* sel = selector;
    if (begins_with(sel, kValidatePrefix)) sel += sizeof kValidatePrefix - 1;
    if (sel[0] == '\0' || sel[0] == '\t') return reaching("/");
    if (std::strchr("0179Igsh", sel[0]) != nullptr) return reaching(sel + 1);
    if (sel[0] == 'R') return range_path(sel);
    if (begins_with(sel, "mindex:")) return reaching(sel + 7);
    if (sel[0] == 'm') return reaching(sel + 1);
    if (begins_with(sel, "exec:")) return program_path(sel);
    if (sel[0] == 'e' || sel[0] == 'f') return nothing();  // the gateway, or no reply
    if (begins_with(sel, "waissrc:")) return source_path(sel + 8);
    if (begins_with(sel, "waisdocid:")) return nothing();
    return reaching(sel);  // by what the whole selector names
}
