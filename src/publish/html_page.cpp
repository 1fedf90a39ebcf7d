#include "publish/html_page.h"

#include <string>

#include "config/server_config.h"
#include "io/globals.h"
#include "io/http_reply.h"
#include "io/netio.h"
#include "object/html_escape.h"
#include "publish/menu_cache.h"

namespace {

// Configured texts are the administrator's, not HTML: they are escaped like any other text.
std::string configured(const CountedString& setting) {
    return html_escape_text(setting.c_str());
}

// The page's title: the site for the root, else the directory.
std::string page_title(const char* directory) {
    bool root = std::string(directory) == "/";
    if (root && Config && Config->site.c_str()[0] != '\0') return configured(Config->site);
    return html_escape_text(directory);
}

// What today's browsers need in the head of the page: its character set, a width that suits
// a phone, a title, and no request for an icon the server does not have.
std::string browser_head(const char* directory) {
    std::string head = "<META charset=\"utf-8\">\r\n";
    head += "<META name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n";
    head += "<TITLE>" + page_title(directory) + "</TITLE>\r\n";
    head += "<LINK rel=\"icon\" href=\"data:,\">\r\n";
    return head;
}

}  // namespace

std::string html_page_head(const char* directory) {
    bool browser = http_reply_active();
    std::string head = browser ? "<!DOCTYPE html>\r\n<HTML>\r\n<HEAD>\r\n" : "<HTML>\r\n<HEAD>\r\n";
    if (browser) head += browser_head(directory);
    head += "<LINK rev=made href=\"mailto:";
    if (Config) head += html_escape_attr(Config->admin_email.c_str());
    head += "\">\r\n";
    head += "</HEAD>\r\n<BODY>\r\n";
    return head;
}

namespace {

std::string root_headings() {
    std::string text = "<H1>";
    if (Config) text += configured(Config->site);
    text += "</H1>\r\n<H2>";
    if (Config) text += configured(Config->org);
    text += "</H2>\r\n";
    return text;
}

// The directory's ".about.html" as it stands; the root's headings when it has none.
int send_introduction(int sock, const char* directory) {
    std::string about = directory_file_path(directory, kAboutFileName);
    int rc = send_data_file(sock, about.c_str());
    if (rc == 0) return 0;
    if (rc == -2) return -1;
    if (std::string(directory) != "/") return 0;
    return writestring(sock, root_headings().c_str());
}

}  // namespace

int send_html_page(int sock, const GopherMenu& menu, const char* directory) {
    if (writestring(sock, html_page_head(directory).c_str()) != 0) return -1;
    if (send_introduction(sock, directory) != 0) return -1;
    if (GDtoNet(menu, sock, 2, Gticket.value()) != 0) return -1;
    return writestring(sock, kHtmlPageEnd);
}
