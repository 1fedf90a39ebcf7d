// Which lines separate the messages of a mailbox, what each rejected line reports, and the
// separator type of a line with and without configured separator patterns.
#include <gtest/gtest.h>

#include "mail_fixture.h"
#include "publish/mail_file.h"
#include "publish/multipart_probe.h"

namespace {

struct FromCase {
    const char* line;
    int expected;
};

TEST(MailFromLine, AcceptsFullDatesAndReportsWhatFailed) {
    const FromCase cases[] = {
        {"From alice@example.org Mon Jan  1 12:34:56 2001\n", 0},
        {"From a Sat Dec 31 23:59:60 2199", 0},
        {"From a Sun Feb  1 00:00:00 1969", 0},
        {"From a Tue Feb 29 01:02:03 PST 2000\n", 0},        // a time-zone name
        {"From a Wed Mar  3 01:02:03 +0100 CET 1999\n", 0},  // two of them
        {"From a Thursday March 3 01:02:03 1999", 0},        // only three letters count
        {"From a Mon Jan 1 12:34:56 2001 and more words", 0},
        {"From the desk of the editor\n", -205},
        {"From a Mon Jan 1 12:34 2001\n", -207},      // no seconds
        {"From a Mon Jan 1\n12:34:56 2001\n", -204},  // the line ends first
        {"From ", -200},
        {"From", -100},
        {"from a Mon Jan 1 12:34:56 2001", -100},
        {">From a Mon Jan 1 12:34:56 2001", -100},
        {"From a mon Jan 1 12:34:56 2001", -1},
        {"From a Mo Jan 1 12:34:56 2001", -1},
        {"From a Mon jan 1 12:34:56 2001", -2},
        {"From a Mon Jan x 12:34:56 2001", -20},
        {"From a Mon Jan 0 12:34:56 2001", -10},
        {"From a Mon Jan 32 12:34:56 2001", -10},
        {"From a Mon Jan 99999999999999 12:34:56 2001", -10},
        {"From a Mon Jan 1 x:34:56 2001", -22},
        {"From a Mon Jan 1 24:34:56 2001", -12},
        {"From a Mon Jan 1 12:x:56 2001", -24},
        {"From a Mon Jan 1 12:60:56 2001", -14},
        {"From a Mon Jan 1 12:34:x 2001", -26},
        {"From a Mon Jan 1 12:34:61 2001", -16},
        {"From a Mon Jan 1 12:34:56 PST", -28},  // eight fields, no year
        {"From a Mon Jan 1 12:34:56 1968", -18},
        {"From a Mon Jan 1 12:34:56 2200", -18},
        {"From a Mon Jan 1 12:34:56 A B C", -28},        // three names: the tenth is no year
        {"From j\xc3\xb6 Mon Jan 1 12:34:56 2001", -1},  // a high-bit byte ends the field
    };
    for (const FromCase& c : cases) EXPECT_EQ(is_mail_from_line(c.line), c.expected) << c.line;
    EXPECT_EQ(is_mail_from_line(nullptr), -100);
}

class MultipartProbeTest : public MailTest {};

TEST_F(MultipartProbeTest, WithoutSeparatorPatternsOnlyMailboxesAreRecognised) {
    EXPECT_EQ(is_multipartfile("From a Mon Jan 1 12:34:56 2001\nSubject: x\n"), -1);
    EXPECT_EQ(is_multipartfile("-----\n"), -2);
    EXPECT_EQ(is_multipartfile("From the desk of the editor\n"), -2);
    EXPECT_EQ(is_multipartfile(""), -2);
    EXPECT_EQ(is_multipartfile(nullptr), -2);
}

TEST_F(MultipartProbeTest, TheFirstMatchingPatternInConfigurationOrderGivesTheType) {
    filesep("\\(");  // does not compile: matches nothing
    filesep("");     // matches nothing rather than everything
    filesep("^-----");
    filesep("^=== ");
    filesep("-");
    EXPECT_EQ(is_multipartfile("----- part\n"), 2);
    EXPECT_EQ(is_multipartfile("=== part\n"), 3);
    EXPECT_EQ(is_multipartfile("a - b\n"), 4);
    EXPECT_EQ(is_multipartfile("plain text\n"), -2);
    // A mailbox line wins over any pattern.
    EXPECT_EQ(is_multipartfile("From a-b Mon Jan 1 12:34:56 2001\n"), -1);
    SeparatorPatterns seps;
    EXPECT_EQ(seps.septype("=== part\n"), 3);
}

}  // namespace
