#include <gtest/gtest.h>

#include <string>

#include "object/parsed_url.h"

namespace {

struct ParseCase {
    const char* text;
    int parsed;
    int service;
    const char* host;  // nullptr: not set
    int port;
    const char* path;  // nullptr: not set
    const char* user;  // nullptr: not set
    char gophertype;
};

std::string show(const char* s) {
    return s != nullptr ? std::string("\"") + s + "\"" : "null";
}

class UrlParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(UrlParseTable, GivesEveryPartOfTheUrl) {
    const ParseCase& c = GetParam();
    ParsedUrl url;
    URLset(url, c.text);
    EXPECT_EQ(URLparse(url), c.parsed);
    EXPECT_EQ(URLgetService(url), c.service);
    EXPECT_EQ(show(URLgetHost(url)), show(c.host));
    EXPECT_EQ(URLgetPort(url), c.port);
    EXPECT_EQ(show(URLgetPath(url)), show(c.path));
    EXPECT_EQ(show(URLgetUser(url)), show(c.user));
    EXPECT_EQ(URLgetGophType(url), c.gophertype);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, UrlParseTable,
    testing::Values(
        ParseCase{"gopher://srv/0/a%20b", 1, URL_GOPHER, "srv", 70, "/a b", nullptr, '0'},
        ParseCase{"gopher://srv:210", 1, URL_GOPHER, "srv", 210, "", nullptr, '1'},
        ParseCase{"gopher://srv/1", 1, URL_GOPHER, "srv", 70, "", nullptr, '1'},
        ParseCase{"GOPHER://Srv:7070/7/find", 1, URL_GOPHER, "Srv", 7070, "/find", nullptr, '7'},
        ParseCase{"gopher://srv/%31x", 1, URL_GOPHER, "srv", 70, "x", nullptr, '1'},
        ParseCase{"http://www.example.org/a/index.html", 1, URL_HTTP, "www.example.org", 80,
                  "a/index.html", nullptr, 0},
        ParseCase{"Http://h:8080/a%2Fb%3f", 1, URL_HTTP, "h", 8080, "a/b?", nullptr, 0},
        ParseCase{"http://h", 1, URL_HTTP, "h", 80, "", nullptr, 0},
        ParseCase{"ftp://fhost/pub/", 1, URL_FTP, "fhost", -1, "pub/", nullptr, 0},
        ParseCase{"ftp://anon:secret@fhost:2121/x", 1, URL_FTP, "fhost", 2121, "x", "anon", 0},
        ParseCase{"telnet://guest@srv", 1, URL_TELNET, "srv", 23, "", "guest", 0},
        ParseCase{"telnet://guest:pw@srv:2323/", 1, URL_TELNET, "srv", 2323, "", "guest", 0},
        ParseCase{"tn3270://ibm", 1, URL_TN3270, "ibm", 23, "", nullptr, 0},
        // The user part is not decoded; a password holding "@" does not end up in the host.
        ParseCase{"ftp://a%20b:p@ss@fhost/", 1, URL_FTP, "fhost", -1, "", "a%20b", 0},
        // An empty port means the scheme's own.
        ParseCase{"gopher://srv:/0x", 1, URL_GOPHER, "srv", 70, "x", nullptr, '0'},
        ParseCase{"gopher://srv:99999999999999/", 1, URL_GOPHER, "srv", 2147483647, "", nullptr,
                  '1'},
        // Not parsed: another scheme, or no "://".
        ParseCase{"mailto:someone@example.org", 0, URL_OTHER, nullptr, -1, nullptr, nullptr, 0},
        ParseCase{"http:nohost", 0, URL_HTTP, nullptr, -1, nullptr, nullptr, 0},
        ParseCase{"", 0, URL_OTHER, nullptr, -1, nullptr, nullptr, 0}));

TEST(UrlParse, AccessorParsesOnFirstRequest) {
    ParsedUrl url;
    URLset(url, "gopher://srv:71/1/docs");
    EXPECT_FALSE(url.urlhost.has_value());
    EXPECT_STREQ(URLgetPath(url), "/docs");
    EXPECT_STREQ(url.urlhost.value(), "srv");
    EXPECT_EQ(url.urlport, 71);
    EXPECT_EQ(url.gophertype, '1');
}

TEST(UrlParse, UrlWithoutTextIsOtherSchemeAndNotRemembered) {
    ParsedUrl url;
    EXPECT_EQ(URLgetService(url), URL_OTHER);
    EXPECT_EQ(URLparse(url), 0);
    EXPECT_EQ(url.service, URL_UNKNOWNSERVICE);
    url.urltext.set("http://h/");
    EXPECT_EQ(URLgetService(url), URL_HTTP);
}

TEST(UrlParse, SettingNewTextForgetsPartsOfTheOldOne) {
    ParsedUrl url;
    URLset(url, "telnet://guest@old:2323");
    ASSERT_STREQ(URLgetHost(url), "old");
    URLset(url, "http://new/x");
    EXPECT_EQ(URLgetService(url), URL_HTTP);
    EXPECT_STREQ(URLgetHost(url), "new");
    EXPECT_EQ(URLgetPort(url), 80);
    EXPECT_EQ(URLgetUser(url), nullptr);
}

TEST(UrlParse, CopyIsDeepAndInitClearsEverything) {
    ParsedUrl a;
    URLset(a, "gopher://srv/0/a");
    EXPECT_EQ(URLparse(a), 1);
    ParsedUrl b;
    b = a;
    URLset(a, "http://other/");
    EXPECT_STREQ(URLget(b), "gopher://srv/0/a");
    EXPECT_STREQ(URLgetHost(b), "srv");
    b.init();
    EXPECT_EQ(URLget(b), nullptr);
    EXPECT_EQ(b.service, URL_UNKNOWNSERVICE);
    EXPECT_EQ(b.urlport, -1);
    EXPECT_EQ(b.gophertype, 0);
    EXPECT_FALSE(b.urlhost.has_value());
}

}  // namespace
