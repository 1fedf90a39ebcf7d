#include "publish/document.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/server_config.h"
#include "io/child_programs.h"
#include "io/debug.h"
#include "io/globals.h"
#include "io/http_reply.h"
#include "io/log.h"
#include "io/menud_exit.h"
#include "io/netio.h"
#include "io/openers.h"
#include "io/send_file.h"
#include "io/strformat.h"
#include "object/error_reply.h"
#include "object/gopher_item.h"
#include "publish/document_programs.h"
#include "publish/menu_cache.h"
#include "publish/text_copy.h"
#include "publish/text_span.h"

namespace {

constexpr int kPieceMax = 1023;  // a text line is read in pieces of at most 1023 bytes

[[noreturn]] void client_went_away(int sock) {
    LOGGopher(sock, "Client went away");
    menud_exit(-1);
}

// Text for the client, gathered into writes of at most kTextOutMax bytes; what goes out also
// goes to the copy being written, if any.
class TextOutput {
  public:
    explicit TextOutput(int sock, TextCopyWriter* copy = nullptr) : sock_(sock), copy_(copy) {
        out_.reserve(kTextOutMax);
    }

    void put(const char* data, size_t n) {
        if (out_.size() + n + 1 > static_cast<size_t>(kTextOutMax)) flush();
        out_.append(data, n);
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    // The n bytes of a line's text followed by CR LF (as put of the whole line would).
    void put_line(const char* text, size_t n) {
        if (out_.size() + n + 3 > static_cast<size_t>(kTextOutMax)) flush();
        out_.append(text, n);
        out_.append("\r\n", 2);
    }
    void flush() {
        if (out_.empty()) return;
        if (writen(sock_, out_.data(), static_cast<int>(out_.size())) !=
            static_cast<int>(out_.size())) {
            if (copy_ != nullptr) copy_->abandon();
            client_went_away(sock_);
        }
        if (copy_ != nullptr) copy_->add(out_.data(), out_.size());
        out_.clear();
    }

  private:
    int sock_;
    TextCopyWriter* copy_;
    std::string out_;
};

// Reads a document from a file or from a program's pipe. A program's output is passed on as
// it comes: before waiting for more, what is gathered for the client goes out. The wait
// watches the client, the listener and the request's deadline (stopped says which ended it).
class DocumentReader {
  public:
    DocumentReader(int fd, bool from_program, TextOutput* out = nullptr)
        : fd_(fd), from_program_(from_program), out_(out) {}

    // Up to n bytes: the count, 0 at the end, -1 on a read error or when a watch ended it.
    ssize_t read_some(char* dst, size_t n) {
        if (from_program_)
            return program_read(fd_, dst, n, &stopped, [this] {
                if (out_ != nullptr) out_->flush();
            });
        ssize_t rc;
        do {
            rc = ::read(fd_, dst, n);
        } while (rc < 0 && errno == EINTR);
        return rc;
    }

    // The next piece of a line: the bytes up to and including a line feed, at most kPieceMax
    // of them. false at the end of input (or on an error). line_end: the piece ends its line
    // (at a line feed or at the end of input).
    bool next_piece(std::string& piece, bool& line_end) {
        piece.clear();
        while (static_cast<int>(piece.size()) < kPieceMax) {
            if (pos_ == len_ && !refill()) break;
            size_t room = static_cast<size_t>(kPieceMax) - piece.size();
            size_t avail = len_ - pos_ < room ? len_ - pos_ : room;
            const char* start = buf_ + pos_;
            const void* lf = std::memchr(start, '\n', avail);
            size_t take = lf != nullptr ? static_cast<const char*>(lf) - start + 1 : avail;
            piece.append(start, take);
            pos_ += take;
            consumed += static_cast<long>(take);
            if (lf != nullptr) {
                line_end = true;
                return true;
            }
        }
        line_end = eof_;
        return !piece.empty();
    }

    // The next line when it lies whole in the buffer: its bytes up to and including the line
    // feed, at most kPieceMax of them, left where they are. false when it does not (nothing
    // is taken; the line is to be read piece by piece) or at the end of input.
    bool next_whole_line(const char*& line, size_t& n) {
        if (pos_ == len_ && !refill()) return false;
        size_t avail = len_ - pos_ < static_cast<size_t>(kPieceMax) ? len_ - pos_ : kPieceMax;
        const char* start = buf_ + pos_;
        const void* lf = std::memchr(start, '\n', avail);
        if (lf == nullptr) return false;
        line = start;
        n = static_cast<size_t>(static_cast<const char*>(lf) - start) + 1;
        pos_ += n;
        consumed += static_cast<long>(n);
        return true;
    }

    long consumed = 0;  // bytes handed out so far
    ProgramWait stopped = ProgramWait::kReady;

  private:
    bool refill() {
        if (eof_) return false;
        ssize_t rc = read_some(buf_, sizeof buf_);
        if (rc <= 0) {
            eof_ = true;
            return false;
        }
        pos_ = 0;
        len_ = static_cast<size_t>(rc);
        return true;
    }

    int fd_;
    bool from_program_;
    TextOutput* out_;
    char buf_[kTextOutMax];
    size_t pos_ = 0;
    size_t len_ = 0;
    bool eof_ = false;
};

bool is_crlf(char c) {
    return c == '\r' || c == '\n';
}

// Sends the document's lines with CR LF line ends. Every physical line ends with exactly one
// CR LF however long it is (a long line passes in pieces, unbroken); a lone "." is doubled
// unless a program's output is being sent. With end > 0, stops after the line during which
// the position (start plus the bytes read) reaches end.
void send_lines(DocumentReader& in, TextOutput& out, long start, long end) {
    std::string piece;
    std::string held;  // carriage returns at the end of a piece, kept until the line goes on
    bool line_end = false;
    bool continued = false;  // pieces of this line were sent already
    while (true) {
        const char* line;
        size_t n;
        // Most lines lie whole in the read buffer and go from there: the line feed and one
        // carriage return before it go (an earlier line feed would have ended the line).
        if (held.empty() && !continued && in.next_whole_line(line, n)) {
            size_t text = n - 1;
            if (text > 0 && line[text - 1] == '\r') text--;
            if (text == 1 && line[0] == '.' && !EXECflag)
                out.put_line("..", 2);
            else
                out.put_line(line, text);
            if (end > 0 && start + in.consumed >= end) return;
            continue;
        }
        if (!in.next_piece(piece, line_end)) break;
        if (!held.empty()) piece.insert(0, held);
        held.clear();
        if (!line_end) {
            // The line goes on: pass the piece through, keeping back the carriage returns
            // that may turn out to end the line.
            size_t keep = piece.size();
            while (keep > 0 && piece.size() - keep < 2 && piece[keep - 1] == '\r') keep--;
            held.assign(piece, keep, std::string::npos);
            out.put(piece.data(), keep);
            continued = true;
            continue;
        }
        // Up to two line-end characters go.
        for (int i = 0; i < 2 && !piece.empty() && is_crlf(piece.back()); i++) piece.pop_back();
        if (!continued && piece == "." && !EXECflag) piece = "..";
        piece += "\r\n";
        out.put(piece);
        continued = false;
        if (end > 0 && start + in.consumed >= end) return;
    }
    if (continued) out.put("\r\n");  // the last line ended with the input
}

void send_missing(int sock, const char* path) {
    Abortoutput(sock, strformat("'%s' does not exist!!", path).c_str());
}

// The document at path, open for reading, and its status; none when it cannot be opened or
// is no regular file (a directory asked for as a document), and the client then got the
// error reply.
UniqueFd open_document(int sock, const char* path, struct stat& st) {
    UniqueFd fd = ropen(path, O_RDONLY, 0, &st);
    if (fd && !S_ISREG(st.st_mode)) fd.reset();
    if (!fd) send_missing(sock, path);
    return fd;
}

constexpr const char* kRefusedScript = "Refused to run this program";

// The stream that replaces the open file (whose status is st), or none; false when the
// document is a program that must not run (the refusal was sent).
bool take_replacement(int sock, const UniqueFd& fd, const struct stat& st, const char* path,
                      FileStreamPtr& stream) {
    bool refused = false;
    stream = specialfile(sock, fd.get(), path, &refused, &st);
    if (!refused) return true;
    Specialclose(nullptr);
    Abortoutput(sock, kRefusedScript);
    return false;
}

// A client that went away while its program worked ends the request (and so the program).
// A stopping listener or a passed deadline only ends the program's output: the reply is
// finished with what it wrote.
void end_if_client_gone(int sock, const DocumentReader& in) {
    if (in.stopped == ProgramWait::kClientGone) client_went_away(sock);
}

// The unchanged bytes of a program's output: blocks of kBinaryBufMax bytes until the output
// ends or the client stops taking them.
void copy_stream(int sock, DocumentReader& in) {
    char buf[kBinaryBufMax];
    ssize_t n;
    while ((n = in.read_some(buf, sizeof buf)) > 0) {
        int wrote = writen(sock, buf, static_cast<int>(n));
        if (DEBUG) Debugf("Wrote %d binary bytes\n", wrote);
        if (wrote != n) return;
    }
}

// A text over HTTP goes as it stands: a stored file (or the lines of its range) with its
// length, a program's output as it comes; no line end changes, no dot is doubled, and no end
// line follows.
int send_http_text(int sock, const UniqueFd& fd, FileStreamPtr stream, long start, long end) {
    if (stream) {
        http_reply_state(kHttpOk, http_document_type(true), -1);
        DocumentReader in(stream->fd, true);
        copy_stream(sock, in);
        end_if_client_gone(sock, in);
        Specialclose(std::move(stream));
        return 1;
    }
    long long len = text_span(fd.get(), start, end);
    http_reply_state(kHttpOk, http_document_type(true), len);
    (void)send_file_range(sock, fd.get(), start, len < 0 ? -1 : len);  // the whole body
    return 1;
}

}  // namespace

int printfile(int sock, const char* path, long start, long end, int is_gplus) {
    if (path == nullptr) return 0;
    if (!client_may(GDCCanRead, sock, "Sorry, too busy right now. Try again in a few minutes",
                    path))
        return 0;
    if (DEBUG) Debugf("starting printfile");
    if (IsAskfile(path) && !(is_gplus && ASKfile.has_value())) {
        Abortoutput(sock, ASKfile.has_value() ? " This ASK form needs a gopher+ client\t\t\t\r\n"
                                              : " Missing input data to ASK form\t\t\t\r\n");
        return 0;
    }
    struct stat st;
    UniqueFd fd = open_document(sock, path, st);
    if (!fd) return 0;
    if (start > 0) lseek(fd.get(), start, SEEK_SET);
    if (start < 0) start = 0;

    FileStreamPtr stream;
    if (!take_replacement(sock, fd, st, path, stream)) return 0;
    // A replaced document is the program's whole output; a range applies to stored files.
    if (stream) {
        fd.reset();
        start = 0;
        end = -1;
    }
    if (is_gplus) (void)GSsendHeader(sock, -1);  // a lost client fails the writes that follow
    if (http_reply_active()) return send_http_text(sock, fd, std::move(stream), start, end);
    // A whole stored document may go out as its converted copy, or leave one behind.
    bool whole_stored = !stream && start == 0 && end <= 0 && !EXECflag && Config && Config->caching;
    if (whole_stored) {
        TextCopySend sent = send_text_copy(sock, path, st);
        if (sent == TextCopySend::kBroken) client_went_away(sock);
        if (sent == TextCopySend::kSent) return 1;
    }
    TextCopyWriter copy;
    if (whole_stored) copy.start(path, fd.get());
    TextOutput out(sock, &copy);
    DocumentReader in(stream ? stream->fd : fd.get(), stream != nullptr, &out);
    send_lines(in, out, start, end);
    end_if_client_gone(sock, in);
    // The reply is complete when the output is: the client does not wait for the program
    // to be reaped.
    out.put(".\r\n");
    out.flush();
    copy.finish();
    Specialclose(std::move(stream));
    return 1;
}

void send_binary(int sock, const char* path, int is_gplus) {
    if (path == nullptr) return;
    if (DEBUG) Debugf("Sending %s, binary way\n", path);
    bool menu_cache = is_cache_name(path);
    bool live = std::strcmp(path, "-") == 0;
    UniqueFd fd;
    struct stat st {};  // of the stored file, as it was opened
    FileStreamPtr stream;
    if (menu_cache) {
        fd = ropen(path, O_RDONLY, 0, &st);
        if (!fd) return;
    } else {
        if (!client_may(GDCCanRead, sock, "Too busy right now", nullptr)) return;
        if (live) {
            // Live sound from the host's recording program.
            stream = Gpopen(sock, "record -", "r");
            if (!stream) return send_missing(sock, path);
        } else {
            fd = open_document(sock, path, st);
            if (!fd) return;
            if (!take_replacement(sock, fd, st, path, stream)) return;
        }
    }
    if (is_gplus) {
        // The stored size only when the stored bytes are sent; a program's output ends at close.
        (void)GSsendHeader(sock, stream ? -2 : st.st_size);  // a lost client fails what follows
    }
    if (!menu_cache && http_reply_active())
        http_reply_state(kHttpOk, http_document_type(false), stream ? -1 : st.st_size);
    if (stream) {
        fd.reset();
        DocumentReader in(stream->fd, true);
        copy_stream(sock, in);
        end_if_client_gone(sock, in);
    } else {
        // The bytes the size given above counts, and no call more to find the end; a file
        // that tells no size (a system's generated file) is sent up to its end.
        int rc = send_file_range(sock, fd.get(), 0, st.st_size > 0 ? st.st_size : -1);
        if (DEBUG) Debugf("Wrote %s binary bytes\n", rc == 0 ? "all" : "not all");
    }
    Specialclose(std::move(stream));
}

bool IsAskfile(const char* path) {
    if (path == nullptr) return false;
    std::string name = std::string(path) + ".ask";
    struct stat st;
    return rstat(name.c_str(), &st) == 0;
}

std::string AddExtension(const RequestCmd& cmd, const char* view) {
    const char* selector = cmd.selector();
    std::string same = selector != nullptr ? selector : "";
    const char* file = CMDgetFile(cmd);
    if (file == nullptr || view == nullptr || !Config) return same;
    std::string found = EXAfindFile(Config->ext_table, file, view);
    size_t filelen = std::strlen(file);
    if (found.size() <= filelen) return same;
    std::string longer = same + found.substr(filelen);
    if (longer.size() >= static_cast<size_t>(kViewFileMax)) return same;
    if (DEBUG) Debugf("New long file is %s", longer.c_str());
    return longer;
}
