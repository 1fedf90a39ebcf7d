// The directory-scan fixture with what a directory request also reads (the client's address,
// the process count, the ticket), and the reply of a request read back through a socket pair.
#pragma once

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>

#include "object/item_capture.h"
#include "publish/listdir.h"
#include "scan_fixture.h"

class ListdirTest : public ScanTest {
  protected:
    ListdirTest() : saved_nummenuds_(NUMmenuds), saved_gplus_(IsGplus), saved_ticket_(Gticket) {
        std::memcpy(saved_ip_, CurrentPeerIP, sizeof saved_ip_);
        std::snprintf(CurrentPeerIP, sizeof CurrentPeerIP, "%s", "127.0.0.1");
        set_peer("client.example");
        NUMmenuds = -1;
        Gticket.init();
    }
    ~ListdirTest() override {
        NUMmenuds = saved_nummenuds_;
        IsGplus = saved_gplus_;
        Gticket = saved_ticket_;
        std::memcpy(CurrentPeerIP, saved_ip_, sizeof saved_ip_);
    }

    // The whole reply of one directory request.
    static std::string reply(const char* dir, int is_gplus = 0, const char* view = nullptr,
                             const char* filter = nullptr) {
        IsGplus = is_gplus;
        std::string text = filter != nullptr ? filter : "";
        return capture_writes([&](int sock) {
            listdir(sock, dir, is_gplus, view, filter != nullptr ? text.data() : nullptr);
        });
    }

    // A plain menu line of this server.
    static std::string line(char type, const char* title, const char* selector) {
        return std::string(1, type) + title + "\t" + selector + "\t" + kScanHost + "\t" +
               std::to_string(kScanPort) + "\t+\r\n";
    }

    // Sets the file's modification time `age` seconds into the past.
    void age(const std::string& rel, int seconds) const {
        struct utimbuf t;
        t.actime = t.modtime = std::time(nullptr) - seconds;
        ASSERT_EQ(::utime(tree.at(rel).c_str(), &t), 0) << rel;
    }
    bool exists(const std::string& rel) const {
        struct stat st;
        return ::lstat(tree.at(rel).c_str(), &st) == 0;
    }

  private:
    int saved_nummenuds_;
    int saved_gplus_;
    CountedString saved_ticket_;
    char saved_ip_[kPeerIPMax];
};
