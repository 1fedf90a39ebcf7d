// Mailboxes and multipart files as menus: where each message's range begins and ends, how
// each gets its title, and the file's own failures.
#include "publish/mail_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "mail_fixture.h"
#include "publish/document.h"

namespace {

// Checks how a mailbox or multipart file is cut into entries and turned into menu lines. Most
// tests build the file from strings whose sizes give the expected byte ranges, then call split for
// the bare entries or menu for the written lines. Ranges are half-open, so one entry's end is the
// next one's start unless an unlisted part lies between. The remaining tests fetch messages by
// range, provoke failures and look at how a directory scan presents such files.
const std::string kMsg1 =
    "From alice@example.org Mon Jan  1 12:34:56 2001\n"
    "Subject: First\n"
    "\n"
    "Hello.\n"
    "From the desk of the editor\n"  // no date: part of the body
    "\n";
// A time-zone name before the year still makes a separator. The Subject line comes after the empty
// line that ends the header, so it must not become the title.
const std::string kMsg2 =
    "From bob@example.org Tue Jan  2 01:02:03 PST 2001\n"
    "To: carol\n"
    "\n"
    "No subject line in this one.\n"
    "Subject: not a header\n";
// A subject of blanks alone counts as none, and the title is then the placeholder.
const std::string kMsg3 =
    "From carol Wed Jan  3 10:00:00 2001\n"
    "Subject: \t \n"
    "\n"
    "Last.\n";

using MailFileTest = MailTest;

TEST_F(MailFileTest, AMailboxListsEachMessageWithItsExactRange) {
    std::string box = kMsg1 + kMsg2 + kMsg3;
    tree.write("mail/box", box);
    // Running totals of the message sizes: a, b and c are the ends of the three messages, and a
    // and b also start the next one.
    size_t a = kMsg1.size(), b = a + kMsg2.size(), c = b + kMsg3.size();
    int rc = -1;
    EXPECT_EQ(menu("/mail/box", &rc), line("First", 0, a, "/mail/box") +
                                          line("<no subject>", a, b, "/mail/box") +
                                          line("<no subject>", b, c, "/mail/box"));
    EXPECT_EQ(rc, 0);
}

// The text document server, given each range, sends exactly that message.
TEST_F(MailFileTest, EachRangeFetchesItsMessageThroughTheRangeServer) {
    std::string box = kMsg1 + kMsg2 + kMsg3;
    tree.write("box", box);
    std::vector<MailEntry> entries = split(box);
    const std::string messages[] = {kMsg1, kMsg2, kMsg3};
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        const MailEntry& e = entries[i];
        ASSERT_EQ(box.substr(e.start, e.end - e.start), messages[i]) << i;
        std::string text;
        // The stored line feeds go out as CR LF, so the expected text is longer than the range,
        // which counts bytes of the file.
        for (char ch : messages[i]) text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_EQ(capture_writes([&](int sock) { printfile(sock, "/box", e.start, e.end, 0); }),
                  text + ".\r\n")
            << i;
    }
}

TEST_F(MailFileTest, AMultipartFileSplitsAtItsSeparatorLines) {
    // Both patterns are configured, but the first separator line found settles which one divides
    // the file. Here that is the dashes, so the "=== " line inside part two stays text.
    filesep("^=== ");
    filesep("^-----");
    const std::string p1 = "-----\nPart one\ntext\n";
    const std::string p2 = "-----\nPart two\nmore\n=== not this file's separator\n";
    const std::string empty = "-----\n";  // only a separator: nothing to list
    const std::string p3 = "-----\nPart three\n";
    std::string file = p1 + p2 + empty + p3 + "-----\n";
    // The separator-only part covers b to c and gives no entry, which is why part three starts at
    // c and not at b. The closing separator at d is dropped in the same way.
    size_t a = p1.size(), b = a + p2.size(), c = b + empty.size(), d = c + p3.size();
    EXPECT_EQ(show(split(file)), show(std::vector<MailEntry>{{"Part one", 0, int(a)},
                                                             {"Part two", int(a), int(b)},
                                                             {"Part three", int(c), int(d)}}));
}

TEST_F(MailFileTest, TitlesAreCutToTheirBufferAndCarryNoLineFraming) {
    const std::string from = "From a Mon Jan  1 12:34:56 2001\n";
    // The tab would end the title field of a menu line, so it becomes a space, while the CR before
    // the line feed is removed.
    const std::string m1 = from + "Subject: tab\there\r\n\n";
    const std::string m2 = from + "Subject: cr\rinside\n\n";
    // The 600 characters are cut to one less than kMailTitleMax, but the range still covers the
    // whole message.
    const std::string m3 = from + "Subject: " + std::string(600, 'x') + "\n\nbody\n";
    tree.write("box", m1 + m2 + m3);
    size_t a = m1.size(), b = a + m2.size(), c = b + m3.size();
    EXPECT_EQ(menu("/box"), line("tab here", 0, a, "/box") + line("cr inside", a, b, "/box") +
                                line(std::string(kMailTitleMax - 1, 'x'), b, c, "/box"));
}

// A line longer than a read is counted whole, and only the start of a line can be a
// separator or a header.
TEST_F(MailFileTest, TheContinuationOfALongLineNeitherSplitsNorTitles) {
    const std::string from = "From a Mon Jan  1 12:34:56 2001\n";
    // With reads of kMailLineMax - 1 characters, the line feed after the y's arrives alone and
    // must not pass for the empty line ending the header, or "Subject: one" would be missed. After
    // the z's, a whole From line begins exactly at a read boundary but in mid-line, so it must not
    // split.
    std::string m1 = from + std::string(kMailLineMax - 1, 'y') + "\nSubject: one\n\n" +
                     std::string(kMailLineMax - 1, 'z') + from;
    std::string m2 = from + "Subject: two\n\n";
    std::vector<MailEntry> got = split(m1 + m2);
    EXPECT_EQ(show(got),
              show(std::vector<MailEntry>{{"one", 0, int(m1.size())},
                                          {"two", int(m1.size()), int(m1.size() + m2.size())}}));
}

struct LastEntryCase {
    const char* name;
    std::string file;
    std::vector<MailEntry> expected;
};

TEST_F(MailFileTest, TheLastEntryIsListedWheneverItHoldsMoreThanItsSeparator) {
    const std::string from = "From a Mon Jan  1 12:34:56 2001\n";
    // Ends are byte counts: "Subject: s", two line feeds and "body" make 10 + 2 + 4 = 16 after the
    // From line. The NUL case passes its length of 10 because a plain literal would stop at the
    // NUL. The title stops there, but the range does not.
    const LastEntryCase cases[] = {
        {"empty file", "", {}},
        {"no final line feed", from + "Subject: s\n\nbody", {{"s", 0, int(from.size() + 16)}}},
        {"header never ends", from + "To: x\n", {{"<no subject>", 0, int(from.size() + 6)}}},
        {"only a From line", from, {}},
        {"last part starts with an empty line",
         "-----\nA\n-----\n\nbody\n",
         {{"A", 0, 8}, {"", 8, 20}}},
        {"a NUL byte is a byte",
         std::string("-----\nA\0B\n", 10) + "-----\nC\n",
         {{"A", 0, 10}, {"C", 10, 18}}},
    };
    // The cases with a From line still split as mailboxes, since such a line wins over a
    // configured pattern.
    filesep("^-----");
    for (const LastEntryCase& c : cases) {
        EXPECT_EQ(show(split(c.file)), show(c.expected)) << c.name;
    }
}

TEST_F(MailFileTest, LinesBeforeTheFirstSeparatorFormTheFirstEntry) {
    filesep("^-----");
    // "preamble" and its line feed take 9 bytes, the separator and "part" 6 + 5 more, so the
    // second entry ends at 20.
    EXPECT_EQ(show(split("preamble\n-----\npart\n")),
              show(std::vector<MailEntry>{{"preamble", 0, 9}, {"part", 9, 20}}));
    EXPECT_EQ(show(split("notes\nFrom a Mon Jan  1 12:34:56 2001\nSubject: m\n")),
              show(std::vector<MailEntry>{{"notes", 0, 6}, {"m", 6, 49}}));
    // A file without any separator is one entry.
    EXPECT_EQ(show(split("just\ntext\n")), show(std::vector<MailEntry>{{"just", 0, 10}}));
}

TEST_F(MailFileTest, AFileThatCannotBeReadGetsTheErrorReply) {
    tree.mkdir("dir");
    for (const char* path : {"/missing", "/dir"}) {
        // Starts at 0, the success value, so the -1 must come from the call.
        int rc = 0;
        std::string got = menu(path, &rc);
        EXPECT_EQ(rc, -1) << path;
        EXPECT_NE(got.find("Cannot access file\t"), std::string::npos) << path;
        EXPECT_TRUE(got.ends_with("\r\n.\r\n")) << path;
    }
}

TEST_F(MailFileTest, TheProcessEndsWhenTheClientHasGone) {
    tree.write("box", kMsg1 + kMsg2);
    // The child ignores SIGPIPE so that writing to the closed peer fails with an error instead of
    // killing it by signal. Status 255 is what exit(-1) leaves, 3 would mean the socket pair
    // failed, and 0 that the call returned.
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_IGN);
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::_Exit(3);
            ::close(sv[1]);
            // The process ends inside it.
            (void)process_mailfile(sv[0], "/box");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(MailFileTest, AScanListsMailboxesAndMultipartFilesAsMailFolders) {
    filesep("^-----");
    tree.write("box", kMsg1 + kMsg2);
    tree.write("parts", "-----\nPart one\n");
    tree.write("note", "From the desk of the editor\n");
    std::unique_ptr<GopherMenu> gd = scan("/");
    ASSERT_NE(gd, nullptr);
    // The m selector has the server treat the file as a mail folder, while the item's type is 1 so
    // that clients show a directory.
    for (const char* sel : {"m/box", "m/parts"}) {
        const GopherItem* gs = item(*gd, sel);
        ASSERT_NE(gs, nullptr) << sel;
        EXPECT_EQ(gs->type, '1') << sel;
        EXPECT_STREQ(gs->path.c_str(), sel);
        EXPECT_EQ(gs->plus, 0) << sel;
    }
    // This begins with "From " but has no date, so it remains an ordinary text file.
    const GopherItem* note = item(*gd, "0/note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->type, '0');
}

}  // namespace
