// A data tree in a temporary directory served without chroot, with a fresh configuration,
// for the directory-scan tests. The process-wide settings a scan reads are put back after
// each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/server_config.h"
#include "io/globals.h"
#include "object/gopher_menu.h"
#include "publish/directory_scan.h"
#include "support/globals_guard.h"
#include "support/temp_dir.h"

constexpr const char* kScanHost = "me.example";
constexpr int kScanPort = 7070;

class ScanTest : public ::testing::Test {
  protected:
    ScanTest() {
        dochroot = 0;
        DEBUG = 0;
        GlobalsGuard::set_data_dir(tree.path().c_str());
        GopherPort = kScanPort;
        Zehostname = kScanHost;
        set_peer("");
        Config->caching = 0;
    }

    static void set_peer(const char* name) {
        std::snprintf(CurrentPeerName, sizeof CurrentPeerName, "%s", name);
    }
    // One configuration line, which must be accepted.
    static void config(const char* keyword, const char* value) {
        ASSERT_EQ(GDCtokens(*Config, keyword, value), 1) << keyword << " " << value;
    }
    // A scan that must give a menu; sock -1 is never written to on this path.
    std::unique_ptr<GopherMenu> scan(const char* dir = "/", int gplus = 1,
                                     ScanNotes* notes = nullptr) {
        std::unique_ptr<GopherMenu> gd = GDfromUFS(dir, -1, gplus, notes);
        EXPECT_NE(gd, nullptr) << dir;
        return gd;
    }

    static std::vector<std::string> titles(const GopherMenu& gd) {
        std::vector<std::string> out;
        for (int i = 0; i < gd.count(); i++) out.emplace_back(gd[i].title.c_str());
        return out;
    }
    // The item whose selector equals sel after the first character; fails the test if none.
    static const GopherItem* item(const GopherMenu& gd, const char* sel) {
        int i = GDSearch(&gd, sel);
        EXPECT_GE(i, 0) << sel;
        return i >= 0 ? &gd[i] : nullptr;
    }
    static std::vector<std::string> views(const GopherItem& gs) {
        std::vector<std::string> out;
        for (int i = 0; i < GSgetNumViews(gs); i++) {
            const ViewEntry* vi = GSgetView(gs, i);
            out.push_back(std::string(vi->viewtype.c_str()) + "|" + vi->language.c_str() + "|" +
                          vi->size.c_str());
        }
        return out;
    }

    GlobalsGuard guard_{true};  // first, so it is put back last
    TempDir tree;
};
