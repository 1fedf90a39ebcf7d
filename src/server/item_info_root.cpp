/*
 * Builds and sends the server's own attribute record. send_root_info writes the reply header and
 * the +INFO line, then the blocks that root_info_blocks gathers in one string from the
 * configuration and the state of files in the data root. The first failed write ends it with -1,
 * and the closing "." line is left to the caller.
 */
#include "server/item_info_root.h"

#include <sys/stat.h>

#include <string>

#include "io/globals.h"
#include "io/netio.h"
#include "io/openers.h"
#include "io/strformat.h"
#include "io/version.h"
#include "object/gopher_item.h"
#include "publish/menu_cache.h"

namespace {

// The first n bytes of text at most, never cut inside a UTF-8 sequence.
std::string cut_utf8(const std::string& text, size_t n) {
    // Past this test text[n] exists and is the first byte left out; while it is a continuation
    // byte the cut moves back. "aé" (3 bytes) with n = 2 would split the é, so n drops to 1 and
    // "a" remains.
    if (text.size() <= n) return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    return text.substr(0, n);
}

void append_admin(const ServerConfig& c, std::string& out) {
    out += strformat("+ADMIN:\r\n Admin: %s <%s>\r\n", c.admin.c_str(), c.admin_email.c_str());
    struct stat st;
    // Without a readable root the date line is left out and the rest still follows.
    if (rstat("/", &st) == 0) out += " Mod-Date: " + GSmodDateText(st.st_mtime) + "\r\n";
    out += strformat(" TTL: %d\r\n", c.cache_time);
    out += strformat(" Site: %s\r\n", c.site.c_str());
    out += strformat(" Org: %s\r\n", c.org.c_str());
    out += strformat(" Loc: %s\r\n", c.loc.c_str());
    out += strformat(" Geog: %s\r\n", c.geog.c_str());
    out += strformat(" Version: %s Unix %d.%d pl%d\r\n", kServerName, kVersionMajor, kVersionMinor,
                     kPatchLevel);
}

void append_abstract(const ServerConfig& c, std::string& out) {
    if (!c.abstract.has_value()) return;
    out += "+ABSTRACT:\r\n";
    std::string text = c.abstract.c_str();
    size_t start = 0;
    size_t nl;
    // Each line gets a leading space, so abstract text beginning with "+" cannot pass for a new
    // block.
    while ((nl = text.find('\n', start)) != std::string::npos) {
        out += " " + cut_utf8(text.substr(start, nl - start), kAbstractLineBuf - 1) + "\r\n";
        start = nl + 1;
    }
    // What follows the last newline, or the whole of a one-line abstract.
    out += " " + text.substr(start) + "\r\n";
}

// The view line of a menu cache of the root: its size in kilobytes (rounded) while it exists.
std::string cache_view_line(const ServerConfig& c, const char* viewtype, const char* cache) {
    struct stat st;
    if (!gplus_caching(c) || rstat(cache, &st) != 0) return strformat(" %s: <0k>\r\n", viewtype);
    // Adding 512 rounds to the nearest kilobyte: 1535 bytes give 1, 1536 give 2.
    int kbytes = static_cast<int>((st.st_size + 512) / 1024);
    const char* language = c.language.value();
    if (language == nullptr || language[0] == '\0')
        return strformat(" %s: <%dk>\r\n", viewtype, kbytes);
    return strformat(" %s %s: <%dk>\r\n", viewtype, language, kbytes);
}

void append_views(const ServerConfig& c, std::string& out) {
    // The leading line end closes the "treewalk:" line, which root_info_blocks leaves open.
    out += "\r\n+VIEWS:\r\n";
    out += cache_view_line(c, "application/gopher-menu", "/.cache");
    out += cache_view_line(c, "application/gopher+-menu", "/.cache+");
    out += " text/html: <0k>\r\n";
    out += " Directory/recursive: <0k>\r\n";
    out += " Directory+/recursive: <0k>\r\n";
}

}  // namespace

std::string root_info_blocks(const ServerConfig& config) {
    std::string out;
    append_admin(config, out);
    append_abstract(config, out);
    out += "+VERONICA:\r\n treewalk:";
    out += config.veronica_index == 1 ? " yes" : " no";
    append_views(config, out);
    return out;
}

int send_root_info(int sock) {
    GopherItem root;
    root.type = '1';
    root.title.set(Config->site.c_str());
    root.path.set("");
    root.host.set(Zehostname);
    root.port = GopherPort;
    root.plus = 1;
    GSplus(root);
    if (GSsendHeader(sock, -1) < 0) return -1;
    // "+INFO: " with its colon, as every attribute listing begins: readers look for it.
    if (writestring(sock, "+INFO: ") < 0) return -1;
    if (GStoNet(root, sock, 0, Gticket.value()) < 0) return -1;
    return writestring(sock, root_info_blocks(*Config).c_str());
}
