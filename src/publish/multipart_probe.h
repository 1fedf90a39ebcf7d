// Telling mailboxes and multipart files apart from other files by their first bytes.
#pragma once

// The separator type of a line (or of the first bytes of a file): -1 for a mailbox ("From "
// line), the index of the matching message separator pattern for a multipart file, -2 for
// anything else.
int is_multipartfile(const char* text);
