#include "server/http_front.h"

#include <strings.h>

#include <cstring>

#include "io/http_reply.h"
#include "io/lingering_close.h"
#include "io/text.h"
#include "object/error_reply.h"

namespace {

constexpr std::string_view kVersionPrefix = " HTTP/1.";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether line ends in " HTTP/1." and one or more digits; at is where that ending begins.
bool ends_with_version(std::string_view line, size_t& at) {
    size_t end = line.size();
    size_t digits = end;
    while (digits > 0 && is_digit(line[digits - 1])) digits--;
    if (digits == end || digits < kVersionPrefix.size()) return false;
    at = digits - kVersionPrefix.size();
    return line.substr(at, kVersionPrefix.size()) == kVersionPrefix;
}

// The path part of an absolute target ("http://host:port/path" gives "/path"), or nullopt
// when the target is not in that form.
std::optional<std::string_view> absolute_path(std::string_view target) {
    for (const char* scheme : {"http://", "https://"}) {
        size_t n = std::strlen(scheme);
        if (target.size() < n || strncasecmp(target.data(), scheme, n) != 0) continue;
        size_t slash = target.find('/', n);
        return slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    return std::nullopt;
}

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Control characters cannot be part of a selector: they would cut the request line or its
// fields.
bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

void refuse(int fd, bool head, const char* message) {
    http_reply_open(fd, head);
    http_reply_state(kHttpBadRequest, kHttpPageType, -1);
    Abortoutput(fd, message);
}

}  // namespace

std::optional<HttpRequestLine> http_request_line(std::string_view line) {
    HttpRequestLine req;
    if (line.starts_with("GET /") || line.starts_with("GET http")) {  // origin or absolute form
        line.remove_prefix(4);
    } else if (line.starts_with("HEAD /") || line.starts_with("HEAD http")) {
        line.remove_prefix(5);
        req.head = true;
    } else {
        return std::nullopt;
    }
    size_t version;
    if (!ends_with_version(line, version)) return std::nullopt;
    // Old clients send a selector's spaces as they stand: everything up to the version is the
    // target.
    req.target = std::string(line.substr(0, version));
    return req;
}

bool http_skip_headers(ByteSource& src) {
    char buf[kHttpHeaderBytesMax + 1];
    int used = 0;
    for (int lines = 0;; lines++) {
        int room = kHttpHeaderBytesMax - used;
        if (room <= 0) return false;
        int rc = src.readline(buf, room + 1);
        if (rc <= 0) return true;  // the input ended: what came is the whole request
        int stored = static_cast<int>(std::strlen(buf));
        bool at_lf = stored > 0 && buf[stored - 1] == '\n';
        if (!at_lf) return stored < room;  // cut by the bound, or the input ended
        used += stored;
        if (std::strcmp(buf, "\n") == 0 || std::strcmp(buf, "\r\n") == 0) return true;
        if (lines + 1 > kHttpHeaderLinesMax) return false;
    }
}

std::optional<std::string> http_target_selector(std::string_view target) {
    std::optional<std::string_view> path = absolute_path(target);
    if (!path) path = target;
    if (path->empty() || (*path)[0] != '/') return std::nullopt;
    path->remove_prefix(1);
    std::string out;
    for (size_t i = 0; i < path->size(); i++) {
        char c = (*path)[i];
        if (c == '%') {
            if (i + 2 >= path->size()) return std::nullopt;
            int hi = hex_value((*path)[i + 1]);
            int lo = hex_value((*path)[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (is_control(static_cast<unsigned char>(c))) return std::nullopt;
        out += c;
    }
    return out;
}

int http_front(RequestCmd& cmd, ByteSource& src, int fd) {
    const char* line = cmd.raw_line.value();
    std::optional<HttpRequestLine> req = http_request_line(line != nullptr ? line : "");
    if (!req) return kCMDok;
    if (!http_skip_headers(src)) {
        refuse(fd, req->head, "Request header too large");
        return kCMDanswered;
    }
    std::optional<std::string> selector = http_target_selector(req->target);
    if (!selector) {
        refuse(fd, req->head, "Malformed request target");
        return kCMDanswered;
    }
    http_reply_open(fd, req->head);
    if (*selector == "favicon.ico") {
        http_reply_state(kHttpNoContent, "image/x-icon", -1);
        return kCMDanswered;
    }
    // The parser takes the selector as the line; one that itself begins with the web prefix
    // keeps it through the parser's removal of that prefix.
    if (selector->starts_with("GET /")) selector->insert(0, "GET /");
    cmd.set_line(selector->c_str());
    return kCMDok;
}

void end_connection(const ConnectionId& conn) {
    finish_lingering_close();
    if (!connection_open(conn)) return;
    int sock = conn.fd;
    if (http_reply_active() && !http_reply_started()) {
        if (http_reply_stated()) {
            (void)http_reply_finish(sock);  // the reply's last write; the connection ends
        } else {
            http_reply_state(kHttpNotFound, kHttpPageType, -1);
            Abortoutput(sock, "Nothing is published under this selector");
        }
    }
    lingering_close(sock);
}
