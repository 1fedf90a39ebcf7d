#include "publish/text_copy.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "io/openers.h"
#include "io/send_file.h"
#include "io/strformat.h"
#include "publish/menu_cache.h"

TextCopyPolicy text_copy_policy;

namespace {

// Only the server reads a copy: a document that some users may not read must not be
// readable by them under its copy's name.
constexpr int kCopyMode = 0600;

// A copy is believed only when the server made it: another user who may add files to the
// directory could otherwise put one there with a first line copied from the document's
// status, which anyone who can list the directory reads.
bool made_by_server(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

constexpr char kIdentityHead[] = "#menud text copy 1\t";
// The first line's length: its head, five numbers of 20 digits and two of 9 after a point,
// each number after a tab but the first, and the line feed.
constexpr size_t kIdentitySize = sizeof kIdentityHead - 1 + 5 * 20 + 2 * (1 + 9) + 4 + 1;

// The first line of a copy: every number has a fixed width, so the line's length is known
// before the length of what follows it is. The device is left out: a tree shared over NFS
// has another one on every machine, and the copy lies in the document's own directory.
std::string identity_line(const struct stat& st, long long body) {
    return strformat("%s%020llu\t%020lld\t%020lld.%09ld\t%020lld.%09ld\t%020lld\n", kIdentityHead,
                     static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                     static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                     static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec, body);
}

bool same_identity(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The document's directory (from the data root) and its copy's name; false when the
// document's name cannot carry a copy.
bool copy_place(const char* path, std::string& dir, std::string& name) {
    std::string anchored = anchor_client_path(path);
    size_t slash = anchored.rfind('/');
    std::string base = anchored.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return false;
    name = kTextCopyPrefix + base;
    if (name.size() > NAME_MAX) return false;
    dir = anchored.substr(0, slash + 1);
    return true;
}

// The document's directory, open, and its copy's name; none when the document's name
// cannot carry a copy.
UniqueFd copy_directory(const char* path, std::string& name) {
    std::string dir;
    if (!copy_place(path, dir, name)) return UniqueFd();
    if (dir.size() > 1) dir.pop_back();
    return ropen(dir.c_str(), O_RDONLY | O_DIRECTORY);
}

bool write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t rc = ::write(fd, data, n);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        data += rc;
        n -= static_cast<size_t>(rc);
    }
    return true;
}

// True when the document's last change lies settle_seconds or more in the past.
bool settled(const struct stat& st) {
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    time_t changed = st.st_ctim.tv_sec > st.st_mtim.tv_sec ? st.st_ctim.tv_sec : st.st_mtim.tv_sec;
    return now.tv_sec >= changed && now.tv_sec - changed >= text_copy_policy.settle_seconds;
}

}  // namespace

TextCopySend send_text_copy(int sock, const char* path, const struct stat& doc) {
    std::string dir;
    std::string name;
    if (!copy_place(path, dir, name)) return TextCopySend::kNone;
    UniqueFd copy = ropen_text_copy((dir + name).c_str());
    struct stat st;
    if (!copy || ::fstat(copy.get(), &st) != 0 || !made_by_server(st) ||
        st.st_size < static_cast<off_t>(kIdentitySize))
        return TextCopySend::kNone;
    long long body = st.st_size - static_cast<off_t>(kIdentitySize);
    std::string expected = identity_line(doc, body);
    char found[kIdentitySize];
    if (::pread(copy.get(), found, kIdentitySize, 0) != static_cast<ssize_t>(kIdentitySize) ||
        expected.compare(0, kIdentitySize, found, kIdentitySize) != 0)
        return TextCopySend::kNone;
    return send_file_range(sock, copy.get(), static_cast<off_t>(kIdentitySize), body) == 0
               ? TextCopySend::kSent
               : TextCopySend::kBroken;
}

void TextCopyWriter::start(const char* path, int doc_fd) {
    abandon();
    if (::fstat(doc_fd, &doc_) != 0 || !S_ISREG(doc_.st_mode) ||
        doc_.st_size < text_copy_policy.min_size || !settled(doc_))
        return;
    dir_ = copy_directory(path, name_);
    if (!dir_) return;
    fd_ = create_cache_temp(dir_.get(), name_.c_str(), temp_, kCopyMode);
    if (!fd_) return;
    doc_fd_ = doc_fd;
    body_ = 0;
    // The first line is written again, with the length, when the copy is complete.
    std::string line = identity_line(doc_, 0);
    if (::fchmod(fd_.get(), kCopyMode) != 0 || !write_all(fd_.get(), line.data(), line.size()))
        abandon();
}

void TextCopyWriter::add(const char* data, size_t n) {
    if (!fd_) return;
    if (!write_all(fd_.get(), data, n)) return abandon();
    body_ += static_cast<long long>(n);
}

void TextCopyWriter::finish() {
    if (!fd_) return;
    struct stat now;
    std::string line = identity_line(doc_, body_);
    bool ok = ::fstat(doc_fd_, &now) == 0 && same_identity(now, doc_) &&
              ::pwrite(fd_.get(), line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
    ok = ::close(fd_.release()) == 0 && ok;
    if (!ok || ::renameat(dir_.get(), temp_.c_str(), dir_.get(), name_.c_str()) != 0)
        ::unlinkat(dir_.get(), temp_.c_str(), 0);
    dir_.reset();
}

void TextCopyWriter::abandon() {
    if (!fd_) return;
    fd_.reset();
    ::unlinkat(dir_.get(), temp_.c_str(), 0);
    dir_.reset();
}
