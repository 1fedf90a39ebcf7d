// The HTTP front of the server. A request line "GET /selector HTTP/1.x" (or HEAD) is an HTTP
// request: its header lines are read and dropped, the selector is percent-decoded and handed
// to the request parser as the web form without a version, and the reply is made in the HTTP
// form (io/http_reply.h). Any other line, the web form without a version included, is left
// as it is. At the end of a connection the front ends the reply and closes the connection
// without losing the end of the reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "io/byte_source.h"
#include "io/lingering_close.h"
#include "io/request_cmd.h"

constexpr int kHttpHeaderBytesMax = 8192;  // the header lines of a request: at most 8 KiB
constexpr int kHttpHeaderLinesMax = 100;   // and at most 100 lines

struct HttpRequestLine {
    bool head = false;   // HEAD: the same status and headers, no body
    std::string target;  // the request target as sent
};

// The method and target of an HTTP/1.x request line, or nullopt for any other line.
std::optional<HttpRequestLine> http_request_line(std::string_view line);
// Reads the header lines up to the blank line (or the end of the input). false when they go
// past kHttpHeaderBytesMax bytes or kHttpHeaderLinesMax lines.
[[nodiscard]] bool http_skip_headers(ByteSource& src);
// The selector a request target names, percent-decoded (the target's "/" dropped), or nullopt
// for a target that is malformed or decodes to a control character.
std::optional<std::string> http_target_selector(std::string_view target);

// The request line hook (RequestLineHook): recognises an HTTP request, reads its headers and
// sets the line to the selector. A malformed request is answered with 400 (kCMDanswered), and
// "/favicon.ico", which browsers ask every server for on their own, with "204 No Content": no
// selector of that name is ever served (an "f" selector other than "ftp:" gets no reply), and
// an error would show in the browser's console for an icon nobody linked.
[[nodiscard]] int http_front(RequestCmd& cmd, ByteSource& src, int fd);

// The end of a served connection: in the HTTP form, a reply that sent nothing gets its status
// line now (404 when nothing answered the request); then the lingering close, also of a
// connection an error reply closed.
void end_connection(const ConnectionId& conn);
