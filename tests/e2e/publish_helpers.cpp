/*
 * Builds the exact requests and replies that the end-to-end tests send or expect, and takes real
 * replies apart by their tabs, CR LF pairs and +INFO: marks. No function here talks to the tested
 * server or keeps state between calls; a few ask the resolver, PATH or the file system. What is
 * not found comes back as an empty string or list, not as a failure, so a test has to check for
 * it. A menu is read in steps: cut into lines, one line picked by title, then its selector taken
 * out to be requested next.
 */
#include "publish_helpers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace e2e {

namespace {

// True when a forward lookup of name gives the IPv4 address addr.
bool resolves_to(const char* name, const struct in_addr& addr) {
    // Limiting the lookup to IPv4 is what makes the cast to sockaddr_in below valid for each
    // result.
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    struct addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
    bool match = false;
    for (struct addrinfo* a = found; a != nullptr && !match; a = a->ai_next) {
        const auto* sin = reinterpret_cast<const struct sockaddr_in*>(a->ai_addr);
        // Both addresses are in network byte order, so they compare without conversion.
        match = sin->sin_addr.s_addr == addr.s_addr;
    }
    freeaddrinfo(found);
    return match;
}

}  // namespace

std::string confirmed_loopback_name() {
    struct sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes the call fail when the address has no name, instead of filling host with
    // the digits. host is set before resolves_to reads it.
    if (getnameinfo(reinterpret_cast<struct sockaddr*>(&peer), sizeof peer, host, sizeof host,
                    nullptr, 0, NI_NAMEREQD) == 0 &&
        resolves_to(host, peer.sin_addr))
        return host;
    return "127.0.0.1";
}

std::string item_line(const std::string& type_title, const std::string& selector, int port,
                      const std::string& ending) {
    // The ending brings its own tab, so an empty one leaves nothing after the port.
    return type_title + "\t" + selector + "\tlocalhost\t" + std::to_string(port) + ending + "\r\n";
}

std::vector<std::string> reply_lines(const std::string& reply) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < reply.size()) {
        size_t end = reply.find("\r\n", at);
        // Only a non-empty rest gets here: "a\r\nb" gives a and b, while "a\r\n" gives just a,
        // with no empty line after it.
        if (end == std::string::npos) {
            lines.push_back(reply.substr(at));
            break;
        }
        lines.push_back(reply.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string listing_of(const std::string& listing, const std::string& title) {
    size_t at = 0;
    while ((at = listing.find("+INFO: ", at)) != std::string::npos) {
        // "+INFO: " is 7 characters and the type is one more, hence 8.
        size_t title_at = at + 8;  // after the type character
        // Searching with the CR LF in front skips the mark at the current position; adding 2 then
        // keeps that CR LF in this item's part.
        size_t next = listing.find("\r\n+INFO: ", at);
        next = next == std::string::npos ? listing.size() : next + 2;
        if (listing.compare(title_at, title.size() + 1, title + "\t") == 0)
            return listing.substr(at, next - at);
        at = next;
    }
    return "";
}

std::string line_titled(const std::string& reply, const std::string& title) {
    for (const std::string& line : reply_lines(reply)) {
        // The size check keeps compare from throwing on an empty line. The tab added to the title
        // demands a whole match, so private does not find private2. The first match wins.
        if (line.size() > 1 && line.compare(1, title.size() + 1, title + "\t") == 0) return line;
    }
    return "";
}

std::string selector_of(const std::string& line) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) return "";
    // For "0open.txt\t0/open.txt\tlocalhost" the tabs are at 9 and 20, so 10 characters are taken.
    // Without a second tab the count is huge and substr stops at the end of the line.
    return line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
}

std::string as_text(const std::string& lines) {
    std::string out;
    size_t at = 0;
    while (at < lines.size()) {
        size_t nl = lines.find('\n', at);
        // A last line without a line feed is ended like the others, so "a" and "a\n" give the same
        // text.
        if (nl == std::string::npos) nl = lines.size();
        out += lines.substr(at, nl - at) + "\r\n";
        at = nl + 1;
    }
    return out + ".\r\n";
}

std::string plain_error(const std::string& message) {
    return "0" + message + "\t\terror.host\t1\r\n.\r\n";
}

std::string gplus_error(int code, const std::string& message) {
    return "--1\r\n" + std::to_string(code) + " Test Admin <admin@localhost>\r\n0" + message +
           "\r\n.\r\n";
}

std::string login_request(const std::string& selector, const std::string& user,
                          const std::string& password) {
    // User name and password go in the order in which the login form asks for them.
    return "validate " + selector + "\t+\t1\r\n+-1\r\n" + user + "\r\n" + password + "\r\n.\r\n";
}

std::string ticket_in(const std::string& reply, const std::string& user) {
    size_t at = reply.find("\t*" + user + " ");
    // The 3 counts the tab, the star and the space: for bob the ticket starts 6 characters after
    // the tab. The space also keeps bob from matching bobby.
    return at == std::string::npos ? "" : reply.substr(at + user.size() + 3, 64);
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string full = dir + "/" + name;
        // Empty and relative PATH entries are skipped, so a result is always a full path.
        if (!dir.empty() && dir[0] == '/' && access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

std::vector<std::string> cache_files(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind(".cache", 0) == 0) names.push_back(name);
    }
    closedir(d);
    // readdir promises no order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string mod_date_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "";
    struct tm local;
    // Both forms use the test process's local time zone; in UTC, time 0 gives "Thu Jan  1 00:00:00
    // 1970 <19700101000000>".
    localtime_r(&st.st_mtime, &local);
    char readable[64];
    char stamp[32];
    asctime_r(&local, readable);
    strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    std::string text = readable;
    text.back() = ' ';  // the line feed asctime ends with
    return text + "<" + stamp + ">";
}

}  // namespace e2e
