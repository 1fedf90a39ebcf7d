#include "server/mail_folder_reply.h"

#include "io/http_reply.h"
#include "io/log.h"
#include "io/menud_exit.h"
#include "io/netio.h"
#include "publish/html_page.h"
#include "publish/mail_file.h"

namespace {

// A browser gets the folder as a page of links, a Gopher client as a menu.
std::string folder_head(const char* path) {
    if (!http_reply_active()) return "";
    return html_page_head(path) + "<DL COMPACT>\r\n";
}

std::string folder_end() {
    return http_reply_active() ? std::string("</DL>\r\n") + kHtmlPageEnd : ".\r\n";
}

}  // namespace

void mail_folder_reply(int sock, const char* path) {
    http_reply_state(kHttpOk, kHttpPageType, -1);
    std::string head = folder_head(path);
    // A failure has already been answered with an error reply, which closed the connection.
    if (process_mailfile(sock, path, head) != 0) return;
    if (writestring(sock, folder_end().c_str()) < 0) {
        LOGGopher(sock, "Client went away");
        menud_exit(-1);
    }
    LOGGopher(sock, "retrieved maildir %s", path);
}
