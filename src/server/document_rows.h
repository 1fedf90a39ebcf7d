// The rows of the dispatch table answered with the documents of the data tree.
#pragma once

// A document: with no view, text when the selector's type is '0', else binary; with a view,
// text for text views and binary for the others.
void send_document(int sock, const char* path, char type, const char* view, int is_gplus);
