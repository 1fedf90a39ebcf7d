// RequestCmd: one client request. The request line is cut into the selector, the search words
// and the Gopher+ command; a ticket prefix gives the user and ticket of an authenticated
// client; the data block sent after the line (the answers to an ASK form) becomes ask_data.
//
// The request line has this shape (every part after the selector is optional):
//   ["GET /"] ["*" user " " ticket " "] selector [TAB field1 [TAB field2 [TAB field3]]]
//   [" HTTP/1.0"]
#pragma once

#include <string>

#include "io/byte_source.h"
#include "io/counted_string.h"
#include "io/ptr_array.h"

constexpr int kRequestLineMax = 511;  // a request line holds at most 511 bytes
constexpr int kRequestBufSize = kRequestLineMax + 1;
constexpr int kAskChunkMax = 512;     // data blocks are read at most 512 bytes at a time
constexpr int kAskDataMax = 1 << 20;  // a request sends at most 1 MiB of data after its line
// ... in at most 8 192 lines or chunks: each element of ask_data costs about 90 bytes of heap
// beside its text, so a block of bare line feeds would otherwise take 90 times its size.
constexpr int kAskLinesMax = 8192;
constexpr int kAskInitialSlots = 5;

// Results of reading a request or its data block.
constexpr int kCMDok = 1;         // read and parsed (a data block that ended early included)
constexpr int kCMDnoLine = 0;     // no request line could be read (end of input or read error)
constexpr int kCMDtooLarge = -2;  // the data block went past kAskDataMax bytes or kAskLinesMax
                                  // elements; the rest was not read
constexpr int kCMDanswered = -3;  // the line hook answered the request itself

// A login selector: "validate " and the selector of the item it opens.
constexpr char kValidatePrefix[] = "validate ";
// The selector a login opens (the text after "validate "), or nullptr when sel is no login.
const char* login_target(const char* sel);

class RequestCmd {
  public:
    RequestCmd() = default;  // new: strings never set, no fields, ask_data empty

    // Clears the record for reuse, keeping its memory.
    void init();

    // The fields of the request line, or nullptr for none. The texts stay valid while the
    // record lives and until the line is read again or the field (any field) is set again.
    const char* selector() const { return at(selector_); }
    const char* command() const { return at(command_); }
    const char* search() const { return at(search_); }

    // Where a field of the line starts in raw_line, or -1 for none (or a field set later).
    int selector_pos() const { return in_line(selector_); }
    int command_pos() const { return in_line(command_); }
    int search_pos() const { return in_line(search_); }

    // Element i of ask_data, or nullptr when there is no such element.
    const char* ask_line(int i) const {
        return i >= 0 && i < ask_data.count() ? ask_data[i].value() : nullptr;
    }

    void set_selector(const char* text) { selector_ = store(text); }
    void set_command(const char* text) { command_ = store(text); }
    void set_search(const char* text) { search_ = store(text); }

    // Stores the line read (line end removed) and makes its bytes the text the fields are
    // cut from; all fields are reset to none.
    void set_line(const char* line);
    // The cut copy of the line: the parser writes NUL bytes over separators in it.
    char* line_text() { return cut_.data(); }
    // Makes a position inside line_text() a field (nullptr: none).
    void point_selector(const char* p) { selector_ = offset_of(p); }
    void point_command(const char* p) { command_ = offset_of(p); }
    void point_search(const char* p) { search_ = offset_of(p); }

    CountedString raw_line;  // the request line as read, line end removed
    int is_gplus = 0;        // 1 when the request carries a non-empty Gopher+ command
    CountedString view;      // the view chosen for the reply
    CountedString user;      // user name from the ticket prefix
    CountedString ticket;    // ticket from the ticket prefix
    PtrArray<CountedString> ask_data{kAskInitialSlots};  // the data block, a line or chunk each
    int ask_overflow = 0;  // 1 when the data block went past kAskDataMax or kAskLinesMax

  private:
    const char* at(int off) const { return off < 0 ? nullptr : cut_.c_str() + off; }
    int in_line(int off) const { return off <= line_len_ ? off : -1; }
    int offset_of(const char* p) const {
        return p == nullptr ? -1 : static_cast<int>(p - cut_.data());
    }
    int store(const char* text);

    std::string cut_;   // the line with its separators cut, then texts set later, NUL-separated
    int line_len_ = 0;  // bytes of cut_ that come from the line
    int selector_ = -1;
    int command_ = -1;
    int search_ = -1;
};

// Reads the request line (at most kRequestLineMax bytes; the rest stays in the input) and
// stores it with its line end removed. kCMDok or kCMDnoLine.
[[nodiscard]] int CMDreadLine(RequestCmd& cmd, ByteSource& src);
// Parses the line stored by CMDreadLine and reads the data block it announces from src.
// kCMDok or kCMDtooLarge.
[[nodiscard]] int CMDparseLine(RequestCmd& cmd, ByteSource& src);
// Both steps: one whole request from src. kCMDok, kCMDnoLine or kCMDtooLarge.
[[nodiscard]] int CMDfromSource(RequestCmd& cmd, ByteSource& src);

// What the network front does with a request line before it is parsed (it may read more of
// the request from src, and set the line again): kCMDok to parse the line, kCMDanswered when
// it has answered the request itself. Registered by the server; none at first.
using RequestLineHook = int (*)(RequestCmd& cmd, ByteSource& src, int fd);
void CMDsetLineHook(RequestLineHook hook);

// One request from the client connection fd. The line hook and the data block are read under
// the deadline of the request line (a client sends answers it has already collected); once
// the request is read, the rest of it has an hour (the client deadline). Without a request
// line the connection is closed and the process ends ("getcommand: readline error"). kCMDok,
// kCMDtooLarge or kCMDanswered.
[[nodiscard]] int CMDfromNet(RequestCmd& cmd, int fd);

// The line with a web prefix ("GET /", and a final " HTTP/1.0") removed, or the line itself.
char* CMDnukeHTTP(RequestCmd& cmd, char* line);
// The line after a ticket prefix ("*user ticket "), or the line itself; fills user and ticket.
char* CMDticketfromLine(RequestCmd& cmd, char* line);

// Reads the data block when dataflag is odd: a header line "+-1" (lines up to a line "."),
// "+-2" (chunks up to the end of the input) or "+N" (N bytes). Reading stops at the end of
// the input, or once more than kAskDataMax bytes or kAskLinesMax elements came (ask_overflow
// is set). kCMDok or kCMDtooLarge.
[[nodiscard]] int CMDgetXtra(RequestCmd& cmd, ByteSource& src, int dataflag);
[[nodiscard]] int CMDgetXtra(RequestCmd& cmd, int fd, int dataflag);

// Appends a copy of text to ask_data.
void CMDpushAskline(RequestCmd& cmd, const char* text);
// Appends a chunk of n bytes, stored up to its first NUL byte (never more than n bytes).
void CMDpushAskBinary(RequestCmd& cmd, const char* bytes, int n);

// The part of the selector that names a file, or nullptr for none: "//" for the empty
// selector; a leading "validate " is skipped. Valid as long as selector() is.
const char* CMDgetFile(const RequestCmd& cmd);
