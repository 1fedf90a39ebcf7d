/*
 * Holds the state of one reply per process and puts HTTP headers in front of its body. Opening the
 * reply ties it to a socket, later statements fill in the fields, and the first write on that
 * socket, or the finish of a reply without a body, sends them as header text. Writes to other
 * descriptors, and all writes while no reply is open, pass through untouched.
 */
#include "io/http_reply.h"

#include <cstring>
#include <ctime>

#include "io/netio.h"
#include "io/strformat.h"

namespace {

struct HttpReply {
    bool active = false;
    bool head = false;
    bool started = false;
    // True only while the headers are being written, so that a HEAD reply drops its body but not
    // them.
    bool in_headers = false;
    bool stated = false;
    int sock = -1;
    int status = kHttpOk;
    std::string type = "text/plain";
    long long length = -1;
    std::string extra;
    std::string view;
    bool has_view = false;
};

HttpReply g_reply;

std::string http_date() {
    std::time_t now = std::time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

// A failed or short write still leaves started set, so the headers are not tried again and a later
// finish returns 0.
int send_headers(int fd, long long length) {
    // writen comes back here: the headers go as the first bytes, and are no body to drop.
    g_reply.started = true;
    g_reply.in_headers = true;
    std::string h = http_reply_headers(g_reply.status, g_reply.type, length, g_reply.extra);
    int rc = writen(fd, h.data(), static_cast<int>(h.size()));
    g_reply.in_headers = false;
    return rc == static_cast<int>(h.size()) ? 0 : -1;
}

}  // namespace

void http_reply_open(int sock, bool head) {
    // This also clears the view, so a view must be set after the reply is opened.
    g_reply = HttpReply();
    g_reply.active = true;
    g_reply.head = head;
    g_reply.sock = sock;
}

void http_reply_reset() {
    g_reply = HttpReply();
}

bool http_reply_active() {
    return g_reply.active;
}

bool http_reply_started() {
    return g_reply.active && g_reply.started;
}

void http_reply_state(int status, const std::string& type, long long length,
                      const std::string& extra) {
    // Once the headers are out, a late error cannot change the status the client has seen.
    if (!g_reply.active || g_reply.started) return;
    g_reply.stated = true;
    g_reply.status = status;
    g_reply.type = type;
    g_reply.length = length;
    g_reply.extra = extra;
}

int http_reply_status() {
    return g_reply.status;
}

bool http_reply_stated() {
    return g_reply.active && g_reply.stated;
}

int http_reply_before_write(int fd, bool* drop) {
    *drop = false;
    if (!g_reply.active || fd != g_reply.sock) return 0;
    if (!g_reply.started && send_headers(fd, g_reply.length) != 0) return -1;
    *drop = g_reply.head && !g_reply.in_headers;
    return 0;
}

int http_reply_finish(int fd) {
    if (!g_reply.active || g_reply.started || fd != g_reply.sock) return 0;
    // An unknown length becomes 0 here since no body follows; a stated one is kept, so HEAD can
    // announce the size of the body it leaves out.
    return send_headers(fd, g_reply.length < 0 ? 0 : g_reply.length);
}

void http_reply_set_view(const char* view) {
    g_reply.has_view = view != nullptr && view[0] != '\0';
    g_reply.view = g_reply.has_view ? view : "";
}

std::string http_document_type(bool text) {
    // Without a space find gives npos and the whole view is taken; "Text/HTML En_US" becomes
    // "text/html".
    if (!g_reply.has_view) return text ? "text/plain" : "application/octet-stream";
    // A view is a content type, then optionally a space and its language.
    std::string type = g_reply.view.substr(0, g_reply.view.find(' '));
    for (char& c : type)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return type;
}

std::string http_reply_headers(int status, const std::string& type, long long length,
                               const std::string& extra) {
    std::string h = strformat("HTTP/1.0 %d %s\r\n", status, http_reason(status));
    h += "Date: " + http_date() + "\r\n";
    h += "Server: menud\r\n";
    h += "Content-Type: " + type + "\r\n";
    // A negative length leaves the header out, and so does status 204, which has no body.
    if (length >= 0 && status != kHttpNoContent) h += strformat("Content-Length: %lld\r\n", length);
    h += extra;
    h += "Connection: close\r\n\r\n";
    return h;
}

const char* http_reason(int status) {
    switch (status) {
        case kHttpOk:
            return "OK";
        case kHttpNoContent:
            return "No Content";
        case kHttpFound:
            return "Found";
        case kHttpBadRequest:
            return "Bad Request";
        case kHttpForbidden:
            return "Forbidden";
        case kHttpNotFound:
            return "Not Found";
        case kHttpUnavailable:
            return "Service Unavailable";
        // Takes 500 and also any status without a case above, whose number still goes out
        // unchanged.
        default:
            return "Internal Server Error";
    }
}
