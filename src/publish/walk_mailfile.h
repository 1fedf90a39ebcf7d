// Mail folders met during a recursive walk: a type "1" item whose selector begins with "m"
// is a mailbox or multipart file, listed as a menu of its messages.
#pragma once

// Sends the menu lines of the mail file at path (from the data root) as part of a walk's
// reply: 0, or -1 when the reply ended (the connection was closed after an error reply).
// Mail folders are not listed yet: this sends nothing and returns 0.
int walk_mailfile(int sock, const char* path);
