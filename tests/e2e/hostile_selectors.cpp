#include "hostile_selectors.h"

#include <random>

namespace e2e {
namespace {

// Path components: ways up, names that lead out through links of the tree, files beside the
// tree and of the host, and bytes a path should never hold.
const std::vector<std::string>& pieces() {
    static const std::vector<std::string> kPieces = {
        "..",
        ".",
        "...",
        "....",
        "'..'",
        "\"..\"",
        ".'.",
        "'.'.",
        ".\".",
        "%2e%2e",
        "%2e.",
        ".%2e",
        "%2f",
        "..%2f",
        "%252e%252e",
        "..\\",
        "\\..",
        "",
        "/",
        "//",
        "./",
        "etc",
        "passwd",
        "etc/passwd",
        "shadow",
        "proc",
        "self",
        "environ",
        "cwd",
        "root",
        "bin",
        "sh",
        "dev",
        "tmp",
        "data",
        "pids",
        "outside.txt",
        "menud.conf",
        "menud.log",
        "canary-dir",
        "abs.txt",
        "rel.txt",
        "hostetc",
        "pw.txt",
        "sub",
        "sub/out",
        "sub/canary",
        "cdir",
        "welcome.txt",
        "docs",
        "notes.txt",
        ".cache",
        ".cache+",
        ".Links",
        ".cap",
        std::string("\0", 1),
        "\x01",
        "\x1b[2J",
        "\x7f",
        "\xff\xfe",
        "\xc0\xae\xc0\xae",
        "\r",
        " ",
        "*",
        "?",
        "~",
        std::string(300, 'A'),
        std::string(120, '.'),
    };
    return kPieces;
}

// Ways up that a cleaned path stays inside the tree with, so that what follows is reached.
const std::vector<std::string>& climbs() {
    static const std::vector<std::string> kClimbs = {
        "..", ".", "", "sub/..", "docs/..", "/", "../..", "sub/out/..", "'..'", ".'.'."};
    return kClimbs;
}

// Where a climb ends: documents and directories of the tree, and what lies outside it.
const std::vector<std::string>& targets() {
    static const std::vector<std::string> kTargets = {
        "welcome.txt",
        "docs/notes.txt",
        "docs",
        "sub",
        "",
        "outside.txt",
        "menud.conf",
        "etc/passwd",
        "pw.txt",
        "abs.txt",
        "rel.txt",
        "cdir",
        "sub/canary",
        "sub/out",
        "hostetc/passwd",
        "canary-dir",
        "etc",
        "proc/self/root",
        "pids",
        "menud.log",
        "sub/out/outside.txt",
        "cdir/..",
        "hostetc",
        "../data/welcome.txt",
    };
    return kTargets;
}

// What may follow the selector: the Gopher+ command field, search words, an HTTP version.
const std::vector<std::string>& tails() {
    static const std::vector<std::string> kTails = {
        "",
        "",
        "",
        "\t+",
        "\t!",
        "\t$",
        "\t+application/gopher-menu",
        "\t+text/plain",
        "\t+application/octet-stream",
        "\t!+ABSTRACT",
        "\t$+VIEWS",
        "\t+\t1",
        "\tword",
        "\t..\t+",
        "\t\t\t",
        " HTTP/1.0",
        "\t+../../etc/passwd",
    };
    return kTails;
}

// Between components.
const std::vector<std::string>& joins() {
    static const std::vector<std::string> kJoins = {"/", "/", "/", "//", "/./", "", "\\"};
    return kJoins;
}

constexpr size_t kMaxRequest = 700;  // beyond the 511-byte request line, to be cut

}  // namespace

const std::vector<std::string>& hostile_selector_kinds() {
    static const std::vector<std::string> kKinds = {
        "",
        "0",
        "1",
        "4",
        "5",
        "6",
        "7",
        "9",
        "I",
        "g",
        "s",
        "h",
        "m",
        "e",
        "M",
        "T",
        "+",
        "R0-100-",
        "R5-9-",
        "R0-999999-",
        "exec::",
        "exec:-c id:",
        "exec:a b:",
        "exec:;ls:",
        "mindex:",
        "waissrc:",
        "ftp:127.0.0.1@",
        "GET /",
        "GET /0",
        "GET /1",
        "validate 0",
        "validate 1",
        "*nobody AB 0",
        "1/sub/../",
        "0/./",
    };
    return kKinds;
}

std::vector<std::string> hostile_requests(uint32_t seed, size_t count) {
    std::mt19937 rng(seed);
    auto pick = [&](const std::vector<std::string>& from) -> const std::string& {
        return from[rng() % from.size()];
    };
    const std::vector<std::string>& kinds = hostile_selector_kinds();
    std::vector<std::string> requests;
    requests.reserve(count);
    for (size_t i = 0; i < count; i++) {
        std::string r = kinds[i % kinds.size()];
        if (rng() % 2 == 0) r += "/";
        size_t components = 1 + rng() % 8;
        if (rng() % 2 == 0) {
            // Any components at all.
            for (size_t c = 0; c < components; c++) {
                if (c > 0) r += pick(joins());
                r += pick(pieces());
            }
        } else {
            // A climb, then somewhere to arrive.
            for (size_t c = 0; c < components; c++) r += pick(climbs()) + "/";
            r += pick(targets());
        }
        r += pick(tails());
        if (r.size() > kMaxRequest) r.resize(kMaxRequest);
        requests.push_back(r + "\r\n");
    }
    return requests;
}

}  // namespace e2e
