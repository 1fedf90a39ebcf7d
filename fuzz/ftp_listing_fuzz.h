// The check every listing-parser target makes: each line of the input goes through the
// parser of one server kind (as a plain and as a Gopher+ client), and every item it gives
// has a type, a selector that leads back to the gateway, and a menu line whose fields hold
// no TAB, CR or LF.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/server_config.h"
#include "ftp/ftp_listing.h"
#include "ftp/ftp_session.h"
#include "object/gopher_item.h"
#include "object/wire_text.h"

inline void fuzz_listing(const uint8_t* data, size_t size, int kind) {
    static bool configured = [] {
        Config = GDCnew();
        if (GDCtokens(*Config, "Admin", "Ann") != 1) abort();
        if (GDCtokens(*Config, "ViewExt", ".txt 0 0 text/plain") != 1) abort();
        return true;
    }();
    (void)configured;
    FtpSession ftp;
    ftp.kind = kind;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::replace(text.begin(), text.end(), '\0', ' ');
    vmsprevline.clear();
    GopherItem item;
    for (int plus = 0; plus <= 1; ++plus) {
        GFTPplus = plus;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            item.init();
            item.host.set("ftp.example.org");
            item.path.set("/pub");
            item.port = 70;
            int r = GopherList(ftp, line.c_str(), item);
            if (vmsprevline.size() >= kVmsPrevLineMax) abort();
            if (r == -1) continue;
            if (r != static_cast<unsigned char>(item.type) || item.type == 0) abort();
            if (std::string(item.path.c_str()).rfind("ftp:ftp.example.org@/pub/", 0) != 0) abort();
            std::string menu_line = GSmenuLine(item, nullptr);
            if (std::count(menu_line.begin(), menu_line.end(), '\t') != 3) abort();
            if (menu_line.find_first_of("\r\n") != menu_line.size() - 2) abort();
        }
    }
    GFTPplus = 0;
}
