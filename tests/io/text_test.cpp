/*
 * Tests the small text helpers: trimming line ends, matching prefixes, reading numbers, searching
 * without regard to case, coding bytes as %xx and making text printable. Several helpers have a
 * form for C strings and one for std::string or string_view. The first stops at a NUL and the
 * second does not, so inputs with NUL bytes go through the second.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "io/text.h"

TEST(ZapCRLF, RemovesAtMostTwoFinalLineEndCharacters) {
    // The two characters may come in either order or be the same, so "abc\n\n\n" keeps one line
    // feed. A carriage return inside the text is not touched.
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"abc\r\n", "abc"}, {"abc\n\r", "abc"}, {"abc\n\n\n", "abc\n"}, {"abc", "abc"},
        {"", ""},           {"\r", ""},         {"a\rb\n", "a\rb"},
    };
    for (const auto& c : cases) {
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.in);
        ZapCRLF(buf);
        EXPECT_STREQ(buf, c.want) << "input '" << c.in << "'";
        std::string s = c.in;
        ZapCRLF(s);
        EXPECT_EQ(s, c.want);
    }
}

TEST(Prefix, TestsAndStepsOverAPrefixExactlyOrWithCaseIgnored) {
    // A prefix that is the whole text gives "", not null, so a match with nothing behind it stays
    // apart from no match. The empty prefix matches at the start of the text.
    struct Case {
        const char* text;
        const char* prefix;
        const char* after;         // what after_prefix gives, or nullptr
        const char* after_nocase;  // what after_prefix_nocase gives, or nullptr
    } cases[] = {
        {"validate 1/x", "validate ", "1/x", "1/x"},
        {"validate ", "validate ", "", ""},
        {"Validate 1/x", "validate ", nullptr, "1/x"},
        {"TEXT/html; q", "text/html", nullptr, "; q"},
        {"valid", "validate ", nullptr, nullptr},
        {"", "x", nullptr, nullptr},
        {"anything", "", "anything", "anything"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.prefix);
        EXPECT_EQ(begins_with(c.text, c.prefix), c.after != nullptr);
        EXPECT_EQ(begins_with(std::string(c.text), c.prefix), c.after != nullptr);
        EXPECT_EQ(begins_with_nocase(c.text, c.prefix), c.after_nocase != nullptr);
        const char* after = after_prefix(c.text, c.prefix);
        const char* after_nocase = after_prefix_nocase(c.text, c.prefix);
        // EXPECT_STREQ takes two null pointers as equal, so the rows without a match need no
        // branch of their own.
        EXPECT_STREQ(after, c.after);
        EXPECT_STREQ(after_nocase, c.after_nocase);
        // What comes back points into the text itself.
        if (after != nullptr) {
            EXPECT_EQ(after, c.text + std::strlen(c.prefix));
        }
    }
}

TEST(LeadingNumber, ReadsLikeAtoiAndClampsToTheRangeOfInt) {
    // Blanks and a sign may come first, and reading stops at the first character that is no digit.
    // One step past either limit clamps instead of wrapping: 2147483648 gives INT_MAX.
    struct Case {
        const char* in;
        int want;
    } cases[] = {
        {"70", 70},
        {"  \t+7 rest", 7},
        {"-15", -15},
        {"12abc", 12},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999999", INT_MIN},
        {"junk", 0},
        {"-", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(leading_number(c.in), c.want) << "input '" << c.in << "'";
}

TEST(SkipWhitespace, StopsAtFirstNonBlankOrEnd) {
    EXPECT_STREQ(skip_whitespace(" \t\n\v\f\rword "), "word ");
    EXPECT_STREQ(skip_whitespace("   "), "");
    char buf[] = "  x";
    EXPECT_EQ(skip_whitespace(buf), buf + 2);
}

TEST(Strcasestr, FindsIgnoringCaseAndNeverInEmptyHaystack) {
    const char* hay = "Gopher+ Server";
    EXPECT_EQ(menud::strcasestr(hay, "server"), hay + 8);
    EXPECT_EQ(menud::strcasestr(hay, "GOPHER+"), hay);
    EXPECT_EQ(menud::strcasestr(hay, "ftp"), nullptr);
    // An empty needle is found at the start, except in an empty haystack, where nothing is found.
    EXPECT_EQ(menud::strcasestr(hay, ""), hay);
    EXPECT_EQ(menud::strcasestr("", ""), nullptr);
    EXPECT_EQ(menud::strcasestr("", "a"), nullptr);
    EXPECT_EQ(menud::strcasestr("ab", "abc"), nullptr);
}

TEST(FromHex, ValuesOfDigitsAndZeroForOthers) {
    EXPECT_EQ(from_hex('0'), 0);
    EXPECT_EQ(from_hex('9'), 9);
    EXPECT_EQ(from_hex('a'), 10);
    EXPECT_EQ(from_hex('F'), 15);
    // The 0 for a character that is no hex digit looks the same as the digit '0', so a caller
    // cannot tell them apart.
    EXPECT_EQ(from_hex('g'), 0);
    EXPECT_EQ(from_hex('%'), 0);
}

TEST(Tohexstr, EscapesAllButTheAcceptableCharacters) {
    char out[64];
    Tohexstr("/a b~Z9.-_$", out);
    EXPECT_STREQ(out, "/a%20b%7eZ9.-_$");
    Tohexstr("\xff\x80%", out);
    EXPECT_STREQ(out, "%ff%80%25");
    EXPECT_EQ(Tohexstr(std::string_view("a\0b", 3)), "a%00b");
    Tohexstr(nullptr, out);  // nothing is done
    EXPECT_STREQ(out, "%ff%80%25");
}

TEST(Fromhexstr, DecodesEscapesAndDropsAnIncompleteOne) {
    // In "%zZ%41" both z and Z count as 0, which makes a NUL byte before the 'A'. The comparison
    // of C strings stops at that NUL; the string_view check below sees both bytes.
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"a%20b", "a b"},  {"%7e%7E", "~~"},   {"end%2", "end"}, {"end%", "end"},
        {"%zZ%41", "\0A"}, {"plain", "plain"}, {"%41%", "A"},
    };
    for (const auto& c : cases) {
        char out[32];
        Fromhexstr(c.in, out);
        EXPECT_STREQ(out, c.want) << c.in;
    }
    // Non-digits count as 0; the text form keeps the NUL byte that makes.
    EXPECT_EQ(Fromhexstr(std::string_view("%zZ%41")), std::string("\0A", 2));
    EXPECT_EQ(Fromhexstr(std::string_view("a%20b%2")), "a b");
}

TEST(Fromhexstr, DecodesInPlace) {
    // Decoding can share one buffer because three characters become one, so writing never
    // overtakes reading.
    char buf[] = "x%2fy%20z";
    Fromhexstr(buf, buf);
    EXPECT_STREQ(buf, "x/y z");
}

TEST(Hexstr, RoundTripsEveryByte) {
    std::string all;
    // Starts at 1 because a NUL would end the C string form early.
    for (int c = 1; c < 256; c++) all.push_back(static_cast<char>(c));
    // Room for the worst case: 255 bytes at three characters each, plus the terminator, is 766.
    std::string hex(all.size() * 3 + 1, '\0');
    Tohexstr(all.c_str(), hex.data());
    std::string back(hex.size(), '\0');
    Fromhexstr(hex.c_str(), back.data());
    EXPECT_STREQ(back.c_str(), all.c_str());
}

TEST(PrintableText, ShowsControlsAndStrayBytesAsHexEscapesAndKeepsTheRest) {
    // Whole UTF-8 characters of two, three and four bytes pass unchanged, while each byte of a
    // broken or forbidden sequence gets its own escape. The literal before "1m" is split because a
    // \x escape would take the 1 as another hex digit.
    struct Case {
        std::string in;
        std::string want;
    } cases[] = {
        {"plain text ~!", "plain text ~!"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[2J\x07\r\n\t", "\\x1B[2J\\x07\\x0D\\x0A\\x09"},
        {"del\x7f", "del\\x7F"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc2\x9b"
         "1m",
         "\\xC2\\x9B"
         "1m"},                                        // a C1 control in UTF-8
        {"\xc2\xa0", "\xc2\xa0"},                      // no-break space
        {"\xff\xfe", "\\xFF\\xFE"},                    // no UTF-8 at all
        {"\xc3", "\\xC3"},                             // cut short
        {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong "/"
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
        {"\\x41", "\\x41"},                            // a backslash stays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printable_text(c.in), c.want) << c.in;
        // A second pass must change nothing, which holds because escapes are plain printable text
        // and a backslash is not escaped itself.
        EXPECT_EQ(printable_text(printable_text(c.in)), c.want) << c.in;
    }
}
