// Answering a request for a directory: plain and Gopher+ menus, the HTML
// page, the recursive walk, and the ".cache" / ".cache+" menu caches.
#pragma once

// Sends the menu of `directory` (a path from the data root, such as "/" or
// "/docs") to `sock` and ends the reply with ".\r\n". A nonzero `is_gplus`
// puts the Gopher+ length header "+-1" first. `view` is the requested
// Gopher+ view or nullptr; `filter` is the text after the Gopher+ "$"
// command or nullptr, and is split in place.
void listdir(int sock, const char* directory, int is_gplus, const char* view, char* filter);
