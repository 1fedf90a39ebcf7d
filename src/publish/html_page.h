// The HTML page of a directory: a head naming the administrator, the directory's own
// ".about.html" (or, for the root, the site and organisation headings), then the menu as a
// list of links.
#pragma once

#include <string>

#include "object/gopher_menu.h"

constexpr const char* kAboutFileName = ".about.html";

// The head of a page (up to and including "<BODY>"); for a browser it carries a title naming
// the directory, or the site for the root.
std::string html_page_head(const char* directory);
constexpr const char* kHtmlPageEnd = "</BODY>\r\n</HTML>\r\n";

// Writes the page of the directory's menu to sock (the final "." line is the caller's).
// 0, or -1 when a write failed.
[[nodiscard]] int send_html_page(int sock, const GopherMenu& menu, const char* directory);
