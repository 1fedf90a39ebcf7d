// Links to other protocols: a selector "URL:" followed by a URL (the form Gopher clients use
// for links to the web) sends the reader on to that URL, as a small HTML page with a meta
// refresh and a plain link, or over HTTP as a 302 redirect. Only the schemes http, https,
// ftp, gopher, gophers and mailto are sent on; any other gets the error reply.
#pragma once

#include <optional>
#include <string>

constexpr const char* kUrlPrefix = "URL:";

// The URL of a "URL:" selector as it goes into a Location header and a page (bytes that
// cannot stand in a URL percent-escaped), or nullopt when its scheme is not sent on.
std::optional<std::string> redirect_target(const char* selector);
// The page that sends a Gopher client on to the URL (the final "." line not included).
std::string redirect_page(const std::string& url);

// Answers the "URL:" selector on sock. 0 when the reader was sent on, -1 when it was refused.
[[nodiscard]] int url_redirect_reply(int sock, const char* selector);
