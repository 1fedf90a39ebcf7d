/*
 * Makes a uniquely named directory for a test, fills it on request and removes the whole tree at
 * the end.
 */
#include "support/temp_dir.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ =
        std::string(base != nullptr && *base ? base : "/tmp") + "/menud-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a closing
    // null.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // FTW_DEPTH visits the contents before their directory, which must be empty to be removed, and
    // FTW_PHYS keeps the walk from following links.
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::mkdir(const std::string& rel) const {
    std::string full = path_;
    size_t start = 0;
    // Each round adds one part: for a/b it makes a, then a/b. The result of each call is ignored,
    // so parts that already exist are passed over.
    while (start <= rel.size()) {
        size_t slash = rel.find('/', start);
        if (slash == std::string::npos) slash = rel.size();
        full += "/" + rel.substr(start, slash - start);
        ::mkdir(full.c_str(), 0755);
        start = slash + 1;
    }
    return full;
}

std::string TempDir::write(const std::string& rel, const std::string& bytes, int mode) const {
    size_t slash = rel.rfind('/');
    if (slash != std::string::npos) mkdir(rel.substr(0, slash));
    std::string full = at(rel);
    {
        // The block closes the stream, so the bytes are written out before the mode is set.
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    ::chmod(full.c_str(), static_cast<mode_t>(mode));
    return full;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

void set_mtime(const std::string& path, time_t when) {
    struct utimbuf times = {when, when};
    EXPECT_EQ(::utime(path.c_str(), &times), 0) << path;
}
