// Menus on the wire: plain menu lines, Gopher+ attribute listings and the HTML list.
#include <string>
#include <utility>

#include "io/byte_source.h"
#include "io/debug.h"
#include "io/netio.h"
#include "object/gopher_menu.h"
#include "object/item_url.h"
#include "object/wire_text.h"

namespace {

// Menu text goes out in writes of about this size rather than one write per item.
constexpr size_t kFlushSize = 64 * 1024;
// What one item usually adds past that size (a longer item makes the buffer grow once).
constexpr size_t kMenuItemTextMax = 4096;

// Collects text and writes it in large pieces; remembers a failed write.
class MenuWriter {
  public:
    // The buffer is made large enough at once: it never grows (and copies itself) on the way.
    explicit MenuWriter(int sock) : sock_(sock) { out_.reserve(kFlushSize + kMenuItemTextMax); }
    std::string& text() { return out_; }
    void maybe_flush() {
        if (out_.size() >= kFlushSize) flush();
    }
    // Menu text holds no NUL byte: its size is what writestring would measure.
    int flush() {
        int n = static_cast<int>(out_.size());
        if (n > 0 && writen(sock_, out_.data(), n) != n) status_ = -1;
        out_.clear();
        return status_;
    }
    void note(int rc) {
        if (rc < 0) status_ = -1;
    }

  private:
    int sock_;
    std::string out_;
    int status_ = 0;
};

}  // namespace

int GDtoNet(const GopherMenu& gd, int sock, int form, const char* ticket) {
    MenuWriter w(sock);
    if (form == 2) {
        w.text() += "<DL COMPACT>\r\n";
        w.flush();
        for (int i = 0; i < gd.count(); i++) w.note(GStoNet(gd[i], sock, 2, ticket));
        w.text() += "</DL>\r\n";
        return w.flush();
    }
    if (form != 0) return 0;
    for (int i = 0; i < gd.count(); i++) {
        std::string line = GSmenuLine(gd[i], ticket);
        Debugf("GStoNet:%s", line.c_str());
        w.text() += line;
        w.maybe_flush();
    }
    return w.flush();
}

int GDplustoNet(const GopherMenu& gd, int sock, const AttrFilter* filter, const char* ticket) {
    MenuWriter w(sock);
    for (int i = 0; i < gd.count(); i++) {
        GSplusAppend(gd[i], filter, ticket, w.text());
        w.maybe_flush();
    }
    return w.flush();
}

namespace {

// An error reply of several lines becomes the error item and one information item per
// further line.
void add_error_lines(GopherMenu& gd, GopherItem& gs) {
    std::string title = gs.title.c_str();
    size_t lf = title.find('\n');
    gs.title.set(title.substr(0, lf));
    GDaddGS(gd, gs);
    gs.type = 'i';
    while (lf != std::string::npos) {
        size_t start = lf + 1;
        lf = title.find('\n', start);
        gs.title.set(title.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        GDaddGS(gd, gs);
    }
}

}  // namespace

void GDfromNet(GopherMenu& gd, ByteSource& src) {
    Debugf("GDfromNet...");
    // One scratch item serves every line of the menu.
    GopherItem gs;
    for (;;) {
        gs.init();
        int rc = GSfromNet(gs, src);
        if (rc == -1) continue;
        if (rc != 0) return;
        if (gs.type == '3')
            add_error_lines(gd, gs);
        else
            GDaddGS(gd, std::move(gs));
    }
}

void GDfromNet(GopherMenu& gd, int sock) {
    if (FileStream* src = CheckGfio(sock)) GDfromNet(gd, *src);
}

namespace {

constexpr int kListingTokenMax = 256;  // the "+INFO:" head of a listing is read in 256 bytes

// The "+INFO: " that opens a listing: 1 when it is there, else what to return.
int read_listing_head(ByteSource& src, int& result) {
    result = 0;
    char c;
    if (src.readbuf(&c, 1) <= 0) return 0;
    Debugf("after readrecvbuf");
    if (c == '.') {
        char rest[kListingTokenMax];
        (void)src.readline(rest, sizeof rest);  // the end line: the listing is over either way
        return 0;
    }
    if (c != '+') return 0;
    char token[kListingTokenMax];
    int rc = src.readtoken(token, sizeof token, ':');
    Debugf("after readtoken");
    if (rc <= 0) {
        result = rc;
        return 0;
    }
    if (std::string(token) != "INFO") return 0;
    (void)src.readbuf(&c, 1);  // the blank after "+INFO:"; a failed read fails the next
    Debugf("after INFO");
    return 1;
}

}  // namespace

int GDplusfromNet(GopherMenu& gd, ByteSource& src) {
    Debugf("GDplusfromNet:: start\r\n");
    int result;
    if (!read_listing_head(src, result)) return result;
    int added = 0;
    // One scratch item serves every item of the listing.
    GopherItem gs;
    for (;;) {
        Debugf("for start");
        gs.init();
        int rc = GSplusfromNet(gs, src);
        if (rc == -2) return added;
        if (rc == -1) continue;
        GDaddGS(gd, std::move(gs));
        added++;
        if (rc == 0) return added;
    }
}

int GDplusfromNet(GopherMenu& gd, int sock) {
    FileStream* src = CheckGfio(sock);
    if (src == nullptr) return -1;
    return GDplusfromNet(gd, *src);
}
