#include "publish/multipart_probe.h"

// Mailboxes and multipart files are not recognised yet: every text is "not a mail file".
// The mail and multipart reader replaces this file.
int is_multipartfile(const char* /*text*/) {
    return -2;
}
