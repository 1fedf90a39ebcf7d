#include "ftp/ftp_gateway.h"

#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>

#include "config/ext_table.h"
#include "config/server_config.h"
#include "ftp/data_relay.h"
#include "ftp/ftp_listing.h"
#include "ftp/ftp_reply.h"
#include "ftp/ftp_session.h"
#include "io/client_deadline.h"
#include "io/debug.h"
#include "io/globals.h"
#include "io/log.h"
#include "io/netio.h"
#include "io/strformat.h"
#include "io/text.h"
#include "io/tls_connection.h"
#include "object/error_reply.h"
#include "object/gopher_item.h"
#include "object/gopher_menu.h"
#include "publish/directory_scan.h"

namespace {

constexpr const char* kAnonymousUser = "anonymous";
constexpr const char* kTextTypes = "02478T";  // types fetched in text mode

// While the gateway runs, a request that reaches its deadline still ends its text reply:
// the terminator goes out (without waiting) before the request's own timeout handling.
TimeoutHook request_hook = nullptr;
bool text_reply = true;

// The FTP server opened no data connection: the error line, then the end of the reply.
void no_data_connection() {
    if (FTPerrorMessage("The FTP server opened no data connection") == 0)
        (void)writestring(Gsockfd, ".\r\n");  // the reply's last line; nothing follows it
}

void gateway_timed_out() {
    // A TLS connection takes no raw bytes: the alert of its end must do.
    if (Gsockfd >= 0 && text_reply && !tls_on(Gsockfd))
        send(Gsockfd, ".\r\n", 3, MSG_DONTWAIT | MSG_NOSIGNAL);
    Gsockfd = -1;
    if (request_hook != nullptr) request_hook();
}

struct HookScope {
    HookScope() {
        text_reply = true;
        request_hook = set_timeout_hook(gateway_timed_out);
    }
    ~HookScope() { set_timeout_hook(request_hook); }
};

bool ends_with_slash(const std::string& s) {
    return !s.empty() && s.back() == '/';
}

// Kinds whose directories are entered one component at a time.
bool walks(int kind) {
    return kind == FTPKIND_VMS || kind == FTPKIND_NOVELL || kind == FTPKIND_MACOS ||
           kind == FTPKIND_VM || kind == FTPKIND_OS2;
}

const char* listing_command(int kind) {
    if (kind == FTPKIND_NONE || kind == FTPKIND_UNIX || kind == FTPKIND_WINNT) return "LIST -LF";
    return "LIST";
}

// The attributes of a remote directory come from the selector alone.
void directory_info(int sock, GopherItem& item) {
    item.type = '1';
    AddDefaultView(item, 1, nullptr);
    if (GSsendHeader(sock, -1) < 0 || GSplustoNet(item, sock, nullptr, "") < 0) return;
    (void)writestring(sock, ".\r\n");  // the reply's last line; nothing follows it
}

// Enters the directory to be listed; dir is the path without its trailing "/" and may get
// "?" in place of characters with the high bit set.
void enter_directory(FtpSession& ftp, std::string& dir) {
    if (dir.size() <= 1) return;
    if (walks(ftp.kind)) {
        FTPwalkchdir(ftp, (dir + "/").c_str());
        return;
    }
    std::string plain = dir;
    std::string arg = FTPwholePath(dir);
    FTPchdir(ftp, arg.c_str(), plain.c_str());
}

struct Listing {
    std::string host;      // the FTP host
    std::string dir;       // the listed directory, without a trailing "/"
    std::string info_key;  // the selector whose attributes are asked for, or ""
    const char* view;      // the view asked for, or nullptr
};

void read_listing(FtpSession& ftp, const Listing& l, GopherMenu& menu) {
    GopherItem item;
    char line[kFTPlistLineMax];
    vmsprevline.clear();
    for (;;) {
        bool cut = false;
        if (FTPreadLine(*ftp.data, line, sizeof line, &cut) <= 0) break;
        if (cut) continue;  // an over-long line would give a wrong name
        for (char* p = line; *p != '\0'; ++p)
            if (*p == '\r') *p = ' ';
        item.init();
        item.plus = 1;
        if (GFTPplus && !item.gplus) GSplusnew(item);
        item.host.set(l.host.c_str());
        item.path.set(l.dir == "/" ? "" : l.dir.c_str());
        item.port = GopherPort;
        item.ttl = Config->cache_time;
        if (GopherList(ftp, line, item) == -1) continue;
        item.host.set(Zehostname.c_str());
        GDaddGS(menu, item);
        if (menu.count() >= kFTPlistItemsMax) {
            // A listing without end must not take all memory: the menu holds what came.
            LOGGopher(-1, "FTP listing of %s cut at %d entries", l.host.c_str(), kFTPlistItemsMax);
            break;
        }
    }
}

void send_listing(int sock, const Listing& l, const GopherMenu& menu) {
    int rc = 0;
    if (!l.info_key.empty()) {
        int found = GDSearch(&menu, l.info_key.c_str());
        if (found >= 0) rc = GSplustoNet(menu[found], sock, nullptr, "");
    } else if (!GFTPplus) {
        rc = GDtoNet(menu, sock, 0, "");
    } else if (l.view != nullptr && begins_with_nocase(l.view, "text/html")) {
        rc = GDtoNet(menu, sock, 2, "");
    } else {
        rc = GDplustoNet(menu, sock, nullptr, "");
    }
    if (rc == 0) (void)writestring(sock, ".\r\n");  // the reply's last line; nothing follows it
}

void list_directory(FtpSession& ftp, Listing& l) {
    enter_directory(ftp, l.dir);
    if (FTPopenData(ftp, listing_command(ftp.kind), nullptr, 299) < 0) {
        no_data_connection();
        return;
    }
    FTPheaderFirst(-1);
    GopherMenu menu(kMenuInitialItems);
    read_listing(ftp, l, menu);
    send_listing(Gsockfd, l, menu);
}

// Whether the transfer that ended so delivered the whole file: the data connection came to
// its end and the server's final reply says the transfer succeeded. A failure is logged.
bool transfer_completed(FtpSession& ftp, RelayEnd end, const std::string& host,
                        const std::string& name) {
    FTPcloseData(ftp);
    char buf[kFTPreplyMax];
    int code = FTPtransferReply(ftp, buf, sizeof buf);
    bool succeeded = code == 0 || (code >= 200 && code < 300);
    if (end == RelayEnd::kDataEnded && succeeded) return true;
    std::string why = end != RelayEnd::kDataEnded ? "the data connection failed"
                      : code < 0                  ? "the control connection ended"
                                                  : buf;
    LOGGopher(-1, "FTP transfer of %s from %s failed: %s", name.c_str(), host.c_str(), why.c_str());
    return false;
}

void retrieve_file(FtpSession& ftp, const std::string& host, std::string path) {
    std::string plain = path;
    std::string name =
        walks(ftp.kind) ? FTPwalkchdir(ftp, path.c_str(), &plain) : FTPwholePath(path);
    bool binary = IsBinaryType(path.c_str()) == 1;
    Debugf("Getting %s %s\n", binary ? "binary" : "ascii", name.c_str());
    // A refused TYPE ends the request inside FTPcommand; a lost control connection fails the
    // RETR below, which is checked.
    (void)FTPcommand(ftp, "TYPE %s", binary ? "I" : "A", 201);
    if (FTPopenData(ftp, "RETR %s", name.c_str(), binary ? 299 : 199, plain.c_str()) < 0) {
        no_data_connection();
        return;
    }
    FTPheaderFirst(binary ? -2 : -1);
    // From here on the reply is the file: one that does not arrive whole ends without the
    // terminator (a deadline included), so that the client sees it was cut short.
    text_reply = false;
    bool open_line = false;
    RelayEnd end = binary ? FTPrelayData(ftp, Gsockfd) : FTPrelayText(ftp, Gsockfd, &open_line);
    if (end == RelayEnd::kClientFailed) return;  // nobody is left to tell
    if (!transfer_completed(ftp, end, host, path)) return;
    if (binary) return;  // a binary reply ends at close: nothing follows
    // The terminator must stand on a line of its own.
    if (open_line && writestring(Gsockfd, "\r\n") < 0) return;
    (void)writestring(Gsockfd, ".\r\n");  // the reply's last line
}

}  // namespace

int IsBinaryType(const char* name) {
    std::unique_ptr<ExtEntry> ext;
    if (Config != nullptr && GDCViewExtension(*Config, name, ext) == 1 && ext->type != 0 &&
        std::strchr(kTextTypes, ext->type) != nullptr)
        return 0;
    if (std::strchr(name, '/') != nullptr) return 1;
    return FTPhasTextName(name) ? 0 : 1;
}

int GopherFTPgw(int sockfd, const char* sel, const RequestCmd& cmd) {
    Gsockfd = sockfd;
    const char* at = std::strchr(sel, '@');
    if (at == nullptr) return -1;
    Listing l;
    l.host.assign(sel, static_cast<size_t>(at - sel));
    std::string path = at + 1;
    if (path.empty()) path = "/";
    GFTPplus = cmd.is_gplus;
    SentGPHeader = 0;
    std::string password = strformat("-dorivo@%s", Zehostname.c_str());
    l.view = cmd.view.value();

    // What the client names goes into command lines: no line ends may come with it.
    if (!FTPsafeArgument(l.host) || !FTPsafeArgument(path)) {
        Abortoutput(sockfd, "Invalid FTP selector");
        return -1;
    }
    const char* command = cmd.command();
    if (GFTPplus && command != nullptr && command[0] == '!') {
        if (path.find('/') == std::string::npos) {
            Abortoutput(sockfd, path.c_str());
            return -1;
        }
        GopherItem item;
        item.plus = 1;
        GSplusnew(item);
        item.host.set(Zehostname.c_str());
        item.port = GopherPort;
        std::string key = strformat("ftp:%s@%s", l.host.c_str(), path.c_str());
        item.path.set(key.c_str());
        item.title.set(key.c_str());
        if (ends_with_slash(path)) {
            directory_info(sockfd, item);
            return 0;
        }
        l.info_key = key;
        path.resize(path.rfind('/') + 1);
    }
    GETDIR = ends_with_slash(path) ? 1 : 0;

    HookScope hook;
    std::unique_ptr<FtpSession> ftp = FTPnew(l.host.c_str());
    if (!ftp) return -1;
    if (FTPlogin(*ftp, kAnonymousUser, password.c_str()) != 0) return -1;
    if (GETDIR) {
        l.dir = path.size() > 1 ? path.substr(0, path.size() - 1) : "/";
        list_directory(*ftp, l);
    } else {
        retrieve_file(*ftp, l.host, path);
    }
    FTPcloseData(*ftp);
    FTPdestroy(std::move(ftp));
    return 0;
}
