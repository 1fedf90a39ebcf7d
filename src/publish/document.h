// Document transfer: text documents with the Gopher text conventions (CR LF line ends, a
// lone "." doubled, a final ".") and byte ranges of them; binary documents byte for byte;
// the refusal of ASK documents that come without answers; the file of a requested view.
#pragma once

#include <string>

#include "io/request_cmd.h"

// Text is read and gathered into writes of at most this many bytes (4096 cost a megabyte of
// text 256 writes; the bytes sent are the same whatever the size).
constexpr int kTextOutMax = 65536;
constexpr int kBinaryBufMax = 8192;  // binary data moves in blocks of 8192 bytes
constexpr int kViewFileMax = 1024;   // a selector with the ending of a view's file

// Sends the text document at path (from the data root). start not 0: begin at that byte
// offset. end > 0: stop after the line during which the file position reaches end. A file
// replaced by a decoder or script output (specialfile) is sent whole. is_gplus nonzero puts
// the "+-1" header first. Runs the file as a program when EXECflag is set (and does not
// double a lone "." then). Refusals reach the client as error replies. 1 when the document
// was sent, 0 when the client got an error reply (or nothing) instead: the client is
// answered either way, so only a caller with more to send needs the result.
int printfile(int sock, const char* path, long start, long end, int is_gplus);

// Sends the file at path unchanged, with the size header for a Gopher+ request. The path
// "-" is the live output of the host's "record -" program. A path beginning with ".cache"
// (a menu cache, relative to the working directory) is copied without any check; nothing
// is sent when it cannot be opened.
void send_binary(int sock, const char* path, int is_gplus);

// True when a file named path followed by ".ask" exists.
bool IsAskfile(const char* path);

// The selector to serve for a request that names a Gopher+ view: the request's selector, or
// it with the ending of the view's file appended ("" when the request has no selector).
std::string AddExtension(const RequestCmd& cmd, const char* view);
