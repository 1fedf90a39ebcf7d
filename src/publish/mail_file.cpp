// Splitting a mailbox or multipart file into its messages, and the menu of their ranges.
#include "publish/mail_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <string>

#include "io/byte_source.h"
#include "io/debug.h"
#include "io/file_stream.h"
#include "io/globals.h"
#include "io/http_reply.h"
#include "io/log.h"
#include "io/menud_exit.h"
#include "io/netio.h"
#include "io/openers.h"
#include "io/strformat.h"
#include "io/text.h"
#include "object/error_reply.h"
#include "object/gopher_item.h"
#include "publish/multipart_probe.h"

namespace {

constexpr const char* kNoSubject = "<no subject>";
constexpr int kUnknownType = -2;  // no separator line met yet

// One piece of a line as the reader returned it.
struct Piece {
    const char* text;
    long long len;    // bytes in the file, NUL bytes included
    bool line_start;  // the piece begins a line (a long line arrives in several pieces)
};

// Shortens a title to the title buffer without splitting a UTF-8 sequence.
std::string bounded_title(std::string title) {
    size_t n = kMailTitleMax - 1;
    if (title.size() <= n) return title;
    while (n > 0 && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) n--;
    title.resize(n);
    return title;
}

class MailSplitter {
  public:
    explicit MailSplitter(const MailSink& emit) : emit_(emit) {}

    // The first line decides the kind of file; a multipart file's first separator is part of
    // the first entry but not a line of it.
    void first(const Piece& p) {
        int t = seps_.septype(p.text);
        Debugf("\n\nSeptype is %d\n\n", t);
        septype_ = t;
        if (t >= 0) {
            offset_ = p.len;
            return;
        }
        line(p);
    }

    void line(const Piece& p) {
        if (p.line_start && !stopped_) {
            int t = seps_.septype(p.text);
            bool separator = septype_ == kUnknownType ? t != kUnknownType : t == septype_;
            if (separator) {
                // A file whose first line was no separator takes the kind of its first one.
                septype_ = t;
                end_entry();
            } else {
                find_title(p.text);
                has_body_ = true;
            }
        }
        offset_ += p.len;
    }

    // The last entry, unless it is no more than a closing separator line.
    int finish() {
        end_entry();
        return stopped_ ? -1 : emitted_;
    }

  private:
    void find_title(const char* text) {
        if (title_found_) return;
        if (septype_ == -1) {
            if (const char* subject = after_prefix(text, "Subject: ")) {
                const char* rest = subject + std::strspn(subject, " \t");
                title_ = rest;
                ZapCRLF(title_);
                if (title_.empty()) title_ = kNoSubject;
                title_found_ = true;
                Debugf("Found title %s\n", title_.c_str());
            } else if (std::strcmp(text, "\n") == 0) {
                title_ = kNoSubject;
                title_found_ = true;
                Debugf("No subject found - using default\n");
            }
            return;
        }
        title_ = text;
        ZapCRLF(title_);
        title_found_ = true;
    }

    void end_entry() {
        if (has_body_ && !stopped_) {
            MailEntry e;
            e.title = bounded_title(title_.empty() && septype_ == -1 ? kNoSubject : title_);
            // A range beyond what a selector's numbers can name cannot be served.
            if (offset_ > INT_MAX) {
                stopped_ = true;
                return;
            }
            e.start = static_cast<int>(start_);
            e.end = static_cast<int>(offset_);
            if (!emit_(e)) {
                stopped_ = true;
                return;
            }
            emitted_++;
        }
        title_.clear();
        title_found_ = false;
        has_body_ = false;
        start_ = offset_;
    }

    const MailSink& emit_;
    SeparatorPatterns seps_;
    int septype_ = kUnknownType;
    long long offset_ = 0;
    long long start_ = 0;
    std::string title_;
    bool title_found_ = false;
    bool has_body_ = false;  // the entry holds a line besides its separator
    bool stopped_ = false;
    int emitted_ = 0;
};

// The bytes a read stored: the reader counts one more when the line did not end at a line
// feed.
long long stored_bytes(const char* buf, int rc) {
    return buf[rc - 1] == '\n' ? rc : rc - 1;
}

// A plain file of the data tree; a FIFO or device is refused rather than waited on.
UniqueFd open_plain_file(const char* path) {
    UniqueFd fd = ropen(path, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
    return fd;
}

void send_entry(int sock, const MailEntry& e, const char* path) {
    GopherItem gs;
    gs.type = '0';
    gs.title.set(e.title);
    gs.path.set(strformat("R%d-%d-%s", e.start, e.end, path));
    gs.host.set(Zehostname);
    gs.port = GopherPort;
    // A browser gets the messages as links of a page (its frame is the caller's).
    if (GStoNet(gs, sock, http_reply_active() ? 2 : 0, nullptr) < 0) {
        LOGGopher(sock, "Client went away");
        menud_exit(-1);
    }
}

}  // namespace

int split_mailfile(ByteSource& src, const MailSink& emit) {
    MailSplitter splitter(emit);
    char buf[kMailLineMax];
    bool line_start = true;
    bool first = true;
    int rc;
    while ((rc = src.readline(buf, sizeof buf)) > 0) {
        long long len = stored_bytes(buf, rc);
        Piece p{buf, len, line_start};
        if (first)
            splitter.first(p);
        else
            splitter.line(p);
        first = false;
        line_start = len > 0 && buf[len - 1] == '\n';
    }
    return splitter.finish();
}

int process_mailfile(int sock, const char* path, const std::string& before) {
    Debugf("process_mailfile %s\n", path);
    UniqueFd fd = open_plain_file(path);
    if (!fd) {
        Abortoutput(sock, "Cannot access file");
        return -1;
    }
    if (!before.empty() && writestring(sock, before.c_str()) != 0) return -1;
    FileStreamPtr in = FIOopenfd(fd.get(), 0);
    // The sink never stops the split, and the count of entries is not needed.
    (void)split_mailfile(*in, [&](const MailEntry& e) {
        send_entry(sock, e, path);
        return true;
    });
    return 0;
}
