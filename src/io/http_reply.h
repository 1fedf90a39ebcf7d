// The HTTP form of a reply. A request that came with an HTTP/1.x request line is answered as
// HTTP/1.0: a status line and headers before the body, a body without the Gopher end line and
// without doubled dots, and the close of the connection after it. The code that makes a reply
// states its status, type and length first; the status line goes out with the first byte
// written to the connection (or when the reply ends without a body), so a refusal found
// before any byte was sent still gets a status of its own. In the Gopher form none of this has
// any effect.
#pragma once

#include <string>

constexpr int kHttpOk = 200;
constexpr int kHttpNoContent = 204;
constexpr int kHttpFound = 302;
constexpr int kHttpBadRequest = 400;
constexpr int kHttpForbidden = 403;
constexpr int kHttpNotFound = 404;
constexpr int kHttpServerError = 500;
constexpr int kHttpUnavailable = 503;

// Pages menud writes itself are UTF-8, as are the names of the files they list on any system
// of today.
constexpr const char* kHttpPageType = "text/html; charset=utf-8";

// Turns the HTTP form on for the reply on sock; head: the request was HEAD (no body is sent).
void http_reply_open(int sock, bool head);
// Back to the Gopher form, nothing stated (for tests and a process that serves again).
void http_reply_reset();

// Whether the reply being made is an HTTP reply, and whether its status line went out.
bool http_reply_active();
bool http_reply_started();

// States the reply to come: its status, Content-Type, length (< 0: not known, the close ends
// the body) and further header lines (each ending in CR LF). A later statement replaces an
// earlier one until the status line went out; afterwards, and in the Gopher form, it has no
// effect.
void http_reply_state(int status, const std::string& type, long long length,
                      const std::string& extra = "");
// The status stated so far (kHttpOk when nothing was stated).
int http_reply_status();
// Whether anything was stated.
bool http_reply_stated();

// Every write to the client goes through here first: on the first write to the HTTP
// connection the status line and headers go out. 0 to go on (drop is set when the body is
// not to be sent, for HEAD), -1 when the headers could not be written.
[[nodiscard]] int http_reply_before_write(int fd, bool* drop);
// Ends a reply that wrote no body: the status line and headers go out now, with a length of
// 0 when none was stated. 0, or -1 when they could not be written (nothing to do: 0).
[[nodiscard]] int http_reply_finish(int fd);

// The view a document reply was chosen for, or nullptr; documents carry its content type.
void http_reply_set_view(const char* view);
// The Content-Type of a document: the view's type (its language dropped), else text/plain for
// a text and application/octet-stream for anything else.
std::string http_document_type(bool text);

// The status line and headers of a reply (the Date header dated now).
std::string http_reply_headers(int status, const std::string& type, long long length,
                               const std::string& extra);
// "OK", "Not Found" ... for a status.
const char* http_reason(int status);
