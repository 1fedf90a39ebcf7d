#include "publish/html_page.h"

#include <string>

#include "config/server_config.h"
#include "io/globals.h"
#include "io/netio.h"
#include "object/html_escape.h"
#include "publish/menu_cache.h"

namespace {

// Configured texts are the administrator's, not HTML: they are escaped like any other text.
std::string configured(const CountedString& setting) {
    return html_escape_text(setting.c_str());
}

std::string page_head() {
    std::string head = "<HTML>\r\n<HEAD>\r\n";
    head += "<LINK rev=made href=\"mailto:";
    if (Config) head += html_escape_attr(Config->admin_email.c_str());
    head += "\">\r\n";
    head += "</HEAD>\r\n<BODY>\r\n";
    return head;
}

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
    if (writestring(sock, page_head().c_str()) != 0) return -1;
    if (send_introduction(sock, directory) != 0) return -1;
    if (GDtoNet(menu, sock, 2, Gticket.value()) != 0) return -1;
    return writestring(sock, "</BODY>\r\n</HTML>\r\n");
}
