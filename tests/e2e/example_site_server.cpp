/*
 * Serves a private copy of the example tree and builds the replies that tests expect from it. The
 * constructor makes the copy, so it exists before either start call. Both start calls go through
 * start_with, which differs only in mode options and configuration. The text helpers are pure
 * functions and need no server.
 */
#include "example_site_server.h"

#include <sys/stat.h>

#include <filesystem>

namespace e2e {

namespace {

namespace fs = std::filesystem;

// Copies the tree with its modes (the scripts stay executable), leaving out menu caches that
// a server run in the source tree may have left there.
void copy_tree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const fs::directory_entry& e : fs::directory_iterator(from)) {
        std::string name = e.path().filename().string();
        // The test at position 0 matches any name beginning with .cache, and it skips directories
        // as well as files.
        if (name.rfind(".cache", 0) == 0) continue;
        if (e.is_directory()) {
            copy_tree(e.path(), to / name);
        } else {
            fs::copy_file(e.path(), to / name);
        }
        // Modes are set after the contents are in place, since a directory without write
        // permission could otherwise refuse its own entries.
        fs::permissions(to / name, fs::status(e.path()).permissions());
    }
}

}  // namespace

ExampleSite::ExampleSite() {
    // A server that serves as nobody must be able to enter the directory above data.
    chmod(dir_.path().c_str(), 0755);
    copy_tree(source(""), dir_.at("data"));
}

std::string ExampleSite::source(const std::string& rel) {
    return std::string(MENUD_SOURCE_DIR) + "/examples/data/" + rel;
}

bool ExampleSite::start(const std::map<std::string, std::string>& env) {
    return start_with({"-c"}, std::string(MENUD_SOURCE_DIR) + "/examples/menud.conf", env);
}

bool ExampleSite::start_confined(const std::string& conf,
                                 const std::map<std::string, std::string>& env) {
    return start_with({"-u", "nobody"}, conf, env);
}

bool ExampleSite::start_with(const std::vector<std::string>& mode, const std::string& conf,
                             const std::map<std::string, std::string>& env) {
    // The lambda may run more than once, with a new port for each try, so it builds the whole
    // command line afresh.
    return server_.start_on_free_port(
        [&](int port) {
            std::vector<std::string> argv = {menud_binary(), "-F"};
            argv.insert(argv.end(), mode.begin(), mode.end());
            argv.insert(argv.end(), {"-o", conf, dir_.at("data"), std::to_string(port)});
            return argv;
        },
        env);
}

std::string ExampleSite::url(const std::string& rest) const {
    return "gopher://127.0.0.1:" + std::to_string(port()) + "/" + rest;
}

std::string ExampleSite::menu_line(const std::string& type_and_title, const std::string& selector,
                                   const std::string& last_field) const {
    std::string line = type_and_title + "\t" + selector + "\tlocalhost\t" + std::to_string(port());
    if (!last_field.empty()) line += "\t" + last_field;
    return line + "\r\n";
}

std::string gopher_text(const std::string& file_bytes) {
    std::string out;
    size_t at = 0;
    while (at < file_bytes.size()) {
        size_t end = file_bytes.find('\n', at);
        // A last line without a newline still counts: "a\n.\nb" becomes "a", "..", "b" and the
        // closing ".", each with CR LF.
        if (end == std::string::npos) end = file_bytes.size();
        std::string line = file_bytes.substr(at, end - at);
        out += (line == "." ? ".." : line) + "\r\n";
        at = end + 1;
    }
    return out + ".\r\n";
}

std::vector<size_t> line_starts(const std::string& text, const std::string& prefix) {
    std::vector<size_t> starts;
    for (size_t at = 0; at < text.size();) {
        // Only line starts are compared: for "ab\nb\nab" and the prefix "ab" the result is 0 and
        // 5.
        if (text.compare(at, prefix.size(), prefix) == 0) starts.push_back(at);
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return starts;
}

}  // namespace e2e
