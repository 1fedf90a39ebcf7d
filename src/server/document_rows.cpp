/*
 * Hands the view to the HTTP reply first, before any of the document is sent, then picks the text
 * or the binary sender.
 */
#include "server/document_rows.h"

#include "io/debug.h"
#include "io/http_reply.h"
#include "object/gopher_item.h"
#include "publish/document.h"

void send_document(int sock, const char* path, char type, const char* view, int is_gplus) {
    http_reply_set_view(view);
    if (view == nullptr) {
        Debugf("View is null\n");
        if (type == '0')
            printfile(sock, path, 0, -1, is_gplus);
        else
            send_binary(sock, path, is_gplus);
        return;
    }
    Debugf("Testing view %s\n", view);
    // A blank item: the view is all there is to judge by here.
    GopherItem none;
    if (GSisText(none, view))
        printfile(sock, path, 0, -1, is_gplus);
    else
        send_binary(sock, path, is_gplus);
}
