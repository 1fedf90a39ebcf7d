// Mail folders ("m" selectors): a mailbox file as a menu of its messages.
#pragma once

// Sends the menu of the mail folder at path and logs "retrieved maildir %s".
// Not built yet: answers with an error reply.
void mail_folder_reply(int sock, const char* path);
