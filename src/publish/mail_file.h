// Mailboxes and multipart files published as menus: one text item per message or part, whose
// selector is the byte range of that message in the file.
#pragma once

#include <functional>
#include <string>

class ByteSource;

constexpr int kMailLineMax = 512;   // a mail file is read in lines of at most 511 bytes
constexpr int kMailTitleMax = 256;  // a message title holds at most 255 bytes

// 0 when line is a mailbox separator: "From ", the sender, a weekday, a month, the day, a
// time with seconds, an optional time-zone name and the year. Otherwise what failed: -100 no
// "From ", -200 - n only n fields, -1 the weekday, -2 the month, -20 - 2k field k (day, hour,
// minute, second, year) not a number, -10 - 2k its value out of bounds.
int is_mail_from_line(const char* line);

// One message or part: its title and the bytes [start, end) of the file it spans.
struct MailEntry {
    std::string title;
    int start = 0;
    int end = 0;
};
// Receives each entry as soon as it is complete; false stops the splitting.
using MailSink = std::function<bool(const MailEntry&)>;

// Reads a mail file and hands its entries to emit, in file order: every range starts at its
// separator line (the first at the start of the file) and ends where the next one begins, or
// at the end of the file. Returns the number of entries emitted, or -1 when emit stopped it.
[[nodiscard]] int split_mailfile(ByteSource& src, const MailSink& emit);

// Writes the menu lines of the mail file at path (from the data root) to sock, without the
// final "." line. Returns 0; -1 when the file could not be opened as a plain file, after the
// error reply "Cannot access file" (which closed sock). A client that has gone away ends the
// process.
// before is written once the file is open, ahead of the first line.
[[nodiscard]] int process_mailfile(int sock, const char* path, const std::string& before = "");
