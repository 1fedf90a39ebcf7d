/*
 * Checks GDCtokens, which takes one keyword and its value and stores them in a ServerConfig,
 * returning 1 when it accepts the pair and 0 when it does not. The tests go from plain text and
 * number fields to the keywords that add table rows. They call it directly, without the file
 * reader, so values arrive here exactly as written. Some values accepted here are refused when
 * they come from a file, because the reader applies stricter rules.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/server_config.h"

namespace {

// The keywords are spelled in mixed case on purpose, and the value has blanks at both ends and a
// tab inside: GDCtokens ignores the case and does not trim.
TEST(GDCtokens, TextKeywordsStoreTheirValue) {
    struct Case {
        const char* keyword;
        CountedString ServerConfig::*field;
    } cases[] = {
        {"admin", &ServerConfig::admin},
        {"AdminEmail", &ServerConfig::admin_email},
        {"HOSTALIAS", &ServerConfig::host_alias},
        {"Site", &ServerConfig::site},
        {"Org", &ServerConfig::org},
        {"Loc", &ServerConfig::loc},
        {"LogFile", &ServerConfig::log_file},
        {"ErrorFile", &ServerConfig::error_file},
        {"Pids_Directory", &ServerConfig::pids_directory},
        {"Geog", &ServerConfig::geog},
        {"BummerMsg", &ServerConfig::bummer_msg},
        {"Abstract", &ServerConfig::abstract},
        {"ServerPW", &ServerConfig::server_pw},
    };
    for (const Case& c : cases) {
        ServerConfig config;
        ASSERT_EQ(GDCtokens(config, c.keyword, " value\twith blanks "), 1) << c.keyword;
        EXPECT_STREQ((config.*c.field).value(), " value\twith blanks ") << c.keyword;
    }
}

// No value is refused at this level: text without digits gives 0 and a number that is too large
// stops at 2147483647. The same "abc" and "99999999999" for CacheTime in a file are errors of the
// reader.
TEST(GDCtokens, NumbersAreReadFromTheirLeadingDigits) {
    struct Case {
        const char* value;
        int want;
    } cases[] = {
        {"42", 42},
        {"-5", -5},
        {"+7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"99999999999", 2147483647},
    };
    for (const Case& c : cases) {
        ServerConfig config;
        ASSERT_EQ(GDCtokens(config, "CACHETIME", c.value), 1);
        EXPECT_EQ(config.cache_time, c.want) << c.value;
        ASSERT_EQ(GDCtokens(config, "tz", c.value), 1);
        EXPECT_EQ(config.tz, c.want) << c.value;
    }
}

// Stricter than the other numbers: a sign, trailing letters, an empty value or an overflow is
// refused, and only blanks may follow the digits, as in "12 \t".
TEST(GDCtokens, ConnectionLimitsTakeANumberOfAtLeastZeroAndNothingElse) {
    ServerConfig defaults;
    EXPECT_EQ(defaults.max_connections, 1000);
    EXPECT_EQ(defaults.max_per_client, 100);
    struct Case {
        const char* value;
        int accepted;
        int want;
    } cases[] = {
        {"250", 1, 250}, {"0", 1, 0},     {"12 \t", 1, 12}, {"-5", 0, 0},
        {"+7", 0, 0},    {"12abc", 0, 0}, {"", 0, 0},       {"99999999999", 0, 0},
    };
    for (const Case& c : cases) {
        // Both limits go through the same cases, so a rule changed for one keyword alone fails
        // here.
        for (auto field : {&ServerConfig::max_connections, &ServerConfig::max_per_client}) {
            ServerConfig config;
            const char* keyword =
                field == &ServerConfig::max_connections ? "MaxConnections" : "MAXPERCLIENT";
            ASSERT_EQ(GDCtokens(config, keyword, c.value), c.accepted) << keyword << c.value;
            // After a refusal there is no stored value to compare, so the 0 in those rows is only
            // a filler.
            if (c.accepted) {
                EXPECT_EQ(config.*field, c.want) << keyword << c.value;
            }
        }
    }
}

// The comparison covers the whole value: "no " with a trailing blank and "nope" both leave the
// index on.
TEST(GDCtokens, VeronicaIndexIsOffOnlyForTheWholeWordNo) {
    struct Case {
        const char* value;
        int want;
    } cases[] = {{"NO", 0}, {"no", 0}, {"no ", 1}, {"yes", 1}, {"", 1}, {"nope", 1}};
    for (const Case& c : cases) {
        ServerConfig config;
        // 7 is neither result, so a 1 found afterwards was really stored and is not just the
        // default.
        config.veronica_index = 7;
        ASSERT_EQ(GDCtokens(config, "VeronicaIndex", c.value), 1);
        EXPECT_EQ(config.veronica_index, c.want) << '"' << c.value << '"';
    }
}

TEST(GDCtokens, LanguageSkipsFurtherWhiteSpace) {
    ServerConfig config;
    ASSERT_EQ(GDCtokens(config, "Language", " \t\nEn_US"), 1);
    EXPECT_STREQ(config.language.value(), "En_US");
}

TEST(GDCtokens, ExtensionKeywordsAddRowsOfTheirKind) {
    ServerConfig config;
    ASSERT_EQ(GDCtokens(config, "ViewExt", ".txt 0 0 text/plain"), 1);
    ASSERT_EQ(GDCtokens(config, "BlockExt", ".abstract ABSTRACT"), 1);
    ASSERT_EQ(GDCtokens(config, "BlockRefExt", ".ref REF"), 1);
    ASSERT_EQ(GDCtokens(config, "Ignore", ".bak"), 1);
    ASSERT_EQ(GDCtokens(config, "Ignore_Patt", "^core$"), 1);
    ASSERT_EQ(GDCtokens(config, "Decoder", ".gz /bin/zcat"), 1);
    // A decoder without a program is refused and adds no row, which is why the count below is 6
    // and not 7.
    EXPECT_EQ(GDCtokens(config, "Decoder", ".gz"), 0);
    const int kinds[] = {EXT_VIEW,   EXT_BLOCK,       EXT_BLOCKREF,
                         EXT_IGNORE, EXT_IGNORE_PATT, EXT_DECODER};
    ASSERT_EQ(config.ext_table.count(), 6);
    for (int i = 0; i < 6; i++) EXPECT_EQ(config.ext_table[i].kind, kinds[i]);
}

// Rights are worked out when a line is read. "early.org !ftp" starts from all rights and loses
// ACC_FTP; the default line then leaves ACC_SEARCH and ACC_FTP; "example.org read" adds ACC_READ
// to those two. The early row keeps its rights when the default changes.
TEST(GDCtokens, AccessLinesStartFromTheDefaultRightsInForce) {
    ServerConfig config;
    ASSERT_EQ(GDCtokens(config, "Access", "early.org !ftp"), 1);
    EXPECT_EQ(config.access_rules_on, 1);
    ASSERT_EQ(GDCtokens(config, "ACCESS", "default !browse,!read"), 1);
    EXPECT_EQ(config.default_access, ACC_SEARCH | ACC_FTP);
    ASSERT_EQ(GDCtokens(config, "access", "example.org read"), 1);
    EXPECT_EQ(config.site_table[0].rights, ACC_BROWSE | ACC_READ | ACC_SEARCH);
    // Index 2, because the default line takes a row of its own at index 1.
    EXPECT_EQ(config.site_table[2].rights, ACC_READ | ACC_SEARCH | ACC_FTP);
    EXPECT_EQ(GDCtokens(config, "access", ""), 0);
}

TEST(GDCtokens, AuthenticationLinesFillTheirTables) {
    ServerConfig config;
    ASSERT_EQ(GDCtokens(config, "AuthScript", "radius /usr/bin/check"), 1);
    ASSERT_EQ(GDCtokens(config, "AuthItem", "unix ^/private"), 1);
    // The two built-in methods and the added "radius".
    EXPECT_EQ(config.auth_methods.count(), 3);
    EXPECT_STREQ(GDCauthType(config, "/private/x"), "unix");
}

TEST(GDCtokens, FileSeparatorsAccumulate) {
    ServerConfig config;
    ASSERT_EQ(GDCtokens(config, "FileSep", "^From "), 1);
    ASSERT_EQ(GDCtokens(config, "FILESEP", "^-----"), 1);
    ASSERT_EQ(config.file_separators.count(), 2);
    EXPECT_STREQ(config.file_separators[1].value(), "^-----");
}

// A plain pattern ends at the first blank, a quoted one at the closing quote. One character after
// that quote is skipped whatever it is, so in "\"^/a dir\"Xaux.conf" the X is lost and the file is
// aux.conf. An unclosed quote, or nothing at all after the pattern, is refused.
TEST(GDCtokens, AuxconfTakesAQuotedOrAPlainPattern) {
    struct Case {
        const char* value;
        int accepted;
        const char* pattern;
        const char* file;
    } cases[] = {
        {"^/private aux.conf", 1, "^/private", "aux.conf"},
        {"\"^/private\" aux.conf", 1, "^/private", "aux.conf"},
        {"\"^/a dir\"Xaux.conf", 1, "^/a dir", "aux.conf"},
        {"^/x ", 1, "^/x", ""},
        {"\"^/x\" ", 1, "^/x", ""},
        {"^/private", 0, nullptr, nullptr},
        {"\"^/private aux.conf", 0, nullptr, nullptr},
        {"\"^/private\"", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ServerConfig config;
        ASSERT_EQ(GDCtokens(config, "AuxConf", c.value), c.accepted) << c.value;
        // accepted serves as the expected row count too: 1 row after a good line, 0 after a
        // refused one. Patterns and files must stay equally long, since they belong together by
        // index.
        ASSERT_EQ(config.aux_patterns.count(), c.accepted);
        ASSERT_EQ(config.aux_files.count(), c.accepted);
        if (!c.accepted) continue;
        EXPECT_STREQ(config.aux_patterns[0].value(), c.pattern) << c.value;
        EXPECT_STREQ(config.aux_files[0].value(), c.file) << c.value;
    }
}

// "INCLUDE" is handled by the file reader and is unknown here. "ACCESS " shows that a trailing
// blank is not trimmed from a keyword, and a null keyword is refused like an unknown one.
TEST(GDCtokens, UnknownKeywordsAreRejected) {
    ServerConfig config;
    for (const char* k : {"ext", "Sites", "", "INCLUDE", "ACCESS "}) {
        EXPECT_EQ(GDCtokens(config, k, "x"), 0) << k;
    }
    EXPECT_EQ(GDCtokens(config, nullptr, "x"), 0);
}

}  // namespace
