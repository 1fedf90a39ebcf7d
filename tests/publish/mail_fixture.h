// The directory-scan fixture (a data tree served without chroot, a fresh configuration, this
// server's name and port) with the mail-file helpers: a separator pattern, the entries of a
// file's bytes and the menu process_mailfile writes.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "io/byte_source.h"
#include "object/item_capture.h"
#include "publish/mail_file.h"
#include "scan_fixture.h"

class MailTest : public ScanTest {
  protected:
    static void filesep(const char* pattern) { config("FILESEP", pattern); }

    // Every entry of a file's bytes.
    static std::vector<MailEntry> split(const std::string& bytes) {
        BufferSource src(bytes);
        std::vector<MailEntry> out;
        int count = split_mailfile(src, [&](const MailEntry& e) {
            out.push_back(e);
            return true;
        });
        EXPECT_EQ(count, static_cast<int>(out.size()));
        return out;
    }

    // What process_mailfile writes for a file of the tree, and its result.
    static std::string menu(const char* path, int* result = nullptr) {
        int rc = 0;
        std::string got = capture_writes([&](int sock) {
            // The error reply closes the descriptor it is given.
            int fd = ::dup(sock);
            rc = process_mailfile(fd, path);
            if (rc == 0) ::close(fd);
        });
        if (result != nullptr) *result = rc;
        return got;
    }

    // The menu line of one entry.
    static std::string line(const std::string& title, size_t start, size_t end, const char* path) {
        return "0" + title + "\tR" + std::to_string(start) + "-" + std::to_string(end) + "-" +
               path + "\t" + kScanHost + "\t" + std::to_string(kScanPort) + "\r\n";
    }
};

// An entry as text, so a failing comparison shows all of it.
inline std::string show(const MailEntry& e) {
    return e.title + " [" + std::to_string(e.start) + "," + std::to_string(e.end) + ")";
}
inline std::vector<std::string> show(const std::vector<MailEntry>& entries) {
    std::vector<std::string> out;
    for (const MailEntry& e : entries) out.push_back(show(e));
    return out;
}
