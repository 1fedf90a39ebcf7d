// Mail folders ("m" selectors): a mailbox or multipart file as a menu of its messages.
#pragma once

// Sends the menu of the mail folder at path (from the data root), ends it with ".\r\n" and
// logs "retrieved maildir %s".
void mail_folder_reply(int sock, const char* path);
