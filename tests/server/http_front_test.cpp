// The HTTP front's parsers: which lines are HTTP requests, the bounds on their headers, how a
// target becomes a selector, and which "URL:" links are sent on.
#include "server/http_front.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/url_redirect.h"

namespace {

// The version is looked for at the end of the line and the target is all that stands between it
// and the method, so "GET /0/a b HTTP/1.0" gives "/0/a b". Method names are matched by case, and
// one space after the version is enough to make the line no HTTP request.
TEST(HttpFront, OnlyGetAndHeadLinesWithAnHttp1VersionAreHttpRequests) {
    struct Case {
        const char* line;
        bool http;
        bool head;
        const char* target;
    } cases[] = {
        {"GET / HTTP/1.0", true, false, "/"},
        {"GET /1/docs HTTP/1.1", true, false, "/1/docs"},
        {"HEAD /0/a%20b HTTP/1.1", true, true, "/0/a%20b"},
        {"GET /0/a b HTTP/1.0", true, false, "/0/a b"},
        {"GET http://h:70/1/x HTTP/1.1", true, false, "http://h:70/1/x"},
        {"GET /x HTTP/1.12", true, false, "/x"},
        {"GET /", false, false, nullptr},
        {"GET /1/docs", false, false, nullptr},
        {"GET /x HTTP/2.0", false, false, nullptr},
        {"GET /x HTTP/1.", false, false, nullptr},
        {"GET /x HTTP/1.0 ", false, false, nullptr},
        {"POST /x HTTP/1.1", false, false, nullptr},
        {"get /x HTTP/1.1", false, false, nullptr},
        {"1/docs", false, false, nullptr},
        {"", false, false, nullptr},
    };
    for (const Case& c : cases) {
        std::optional<HttpRequestLine> r = http_request_line(c.line);
        ASSERT_EQ(r.has_value(), c.http) << c.line;
        if (!r) continue;
        EXPECT_EQ(r->head, c.head) << c.line;
        EXPECT_EQ(r->target, c.target) << c.line;
    }
}

TEST(HttpFront, HeadersAreReadUpToTheBlankLineWithinTheirBounds) {
    // Each line made here is size + 5 bytes long: "X: " before the filler and a line end after it.
    auto headers = [](int lines, size_t size) {
        std::string h;
        for (int i = 0; i < lines; i++) h += "X: " + std::string(size, 'x') + "\r\n";
        return h;
    };
    struct Case {
        std::string input;
        bool ok;
        std::string rest;  // what the reader leaves in the input
    } cases[] = {
        {"\r\nnext", true, "next"},
        {"Host: h\r\nAccept: */*\r\n\r\nnext", true, "next"},
        {"Host: h\n\nnext", true, "next"},
        {headers(100, 10) + "\r\n", true, ""},
        {headers(101, 1) + "\r\n", false, ""},
        {headers(1, 8192 - 7) + "\r\n", true, ""},
        {headers(1, 8192 - 6) + "\r\n", false, ""},
        {"Host: h\r\n", true, ""},  // the input ended: that was the whole request
    };
    // The bounds are tested one at a time. 101 lines of 6 bytes are only 606 bytes, so it is their
    // number that refuses them. A single line with 8185 filler bytes is 8190 long and makes 8192
    // with the blank line, which passes; one byte more does not.
    for (const Case& c : cases) {
        BufferSource src(c.input);
        EXPECT_EQ(http_skip_headers(src), c.ok) << c.input.size();
        // What a refused request leaves unread is not part of the contract checked here.
        if (c.ok) {
            EXPECT_EQ(src.remaining(), c.rest.size()) << c.input.size();
        }
    }
}

// One leading slash is dropped, or the scheme and host of an absolute http or https URL. Only
// percent escapes are decoded: "+" and "?" stay. Control bytes such as %00, %09 and %0d make the
// target malformed, since a decoded tab or line end would act as a separator in a Gopher request.
// "%2e%2e" does come out as "..", so callers can receive it in a selector.
TEST(HttpFront, TargetsArePercentDecodedIntoSelectors) {
    struct Case {
        const char* target;
        const char* selector;  // nullptr: malformed
    } cases[] = {
        {"/", ""},
        {"/1/docs", "1/docs"},
        {"/0/a%20b%2Fc", "0/a b/c"},
        {"/0/%2e%2e/x", "0/../x"},
        {"/7/index?cats%20dogs", "7/index?cats dogs"},
        {"/0/a+b", "0/a+b"},
        {"/URL%3ahttps%3a//h/", "URL:https://h/"},
        {"/%C3%A9t%c3%a9", "\xc3\xa9t\xc3\xa9"},
        {"http://host:70/1/x", "1/x"},
        {"HTTPS://host", ""},
        {"/0/a%", nullptr},
        {"/0/a%2", nullptr},
        {"/0/a%zz", nullptr},
        {"/0/a%00b", nullptr},
        {"/1/x%09%2b", nullptr},
        {"/0/a%0d%0a", nullptr},
        {"/0/a%7f", nullptr},
        {"0/a", nullptr},
        {"ftp://h/x", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> s = http_target_selector(c.target);
        // "/" gives an empty selector, which is a valid result, so a refusal has to be a missing
        // value and not an empty string.
        if (c.selector == nullptr) {
            EXPECT_FALSE(s.has_value()) << c.target;
        } else {
            ASSERT_TRUE(s.has_value()) << c.target;
            EXPECT_EQ(*s, c.selector) << c.target;
        }
    }
}

// The "URL:" prefix is matched by case but the scheme is not, and the scheme must follow the
// prefix directly. Escaping works byte by byte, so the two UTF-8 bytes of one accented letter
// become %C3%A9.
TEST(UrlRedirect, OnlyKnownSchemesAreSentOnWithUnsafeBytesEscaped) {
    struct Case {
        const char* selector;
        const char* target;  // nullptr: refused
    } cases[] = {
        {"URL:https://example.org/", "https://example.org/"},
        {"URL:http://h/a b\"<x>", "http://h/a%20b%22%3Cx%3E"},
        {"URL:HTTP://h/", "HTTP://h/"},
        {"URL:ftp://h/pub/", "ftp://h/pub/"},
        {"URL:gopher://h/1/", "gopher://h/1/"},
        {"URL:gophers://h/1/", "gophers://h/1/"},
        {"URL:mailto:a@h", "mailto:a@h"},
        {"URL:http://h/\xc3\xa9", "http://h/%C3%A9"},
        {"URL:javascript:alert(1)", nullptr},
        {"URL:data:text/html,<b>", nullptr},
        {"URL:file:///etc/passwd", nullptr},
        {"URL: http://h/", nullptr},
        {"URL:", nullptr},
        {"url:http://h/", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> t = redirect_target(c.selector);
        if (c.target == nullptr) {
            EXPECT_FALSE(t.has_value()) << c.selector;
        } else {
            ASSERT_TRUE(t.has_value()) << c.selector;
            EXPECT_EQ(*t, c.target) << c.selector;
        }
    }
    // The address appears three times in the page. "&" is escaped in each of them, but the double
    // quote only inside the two attribute values, where it would end the value early; in the link
    // text it stands as it is.
    EXPECT_EQ(redirect_page("http://h/?a=1&b=\"2\""),
              "<HTML>\r\n<HEAD>\r\n<META HTTP-EQUIV=\"refresh\" content=\"2;URL="
              "http://h/?a=1&amp;b=&quot;2&quot;\">\r\n</HEAD>\r\n<BODY>\r\n"
              "You are following a link to another server. You will be sent on to\r\n"
              "<A HREF=\"http://h/?a=1&amp;b=&quot;2&quot;\">http://h/?a=1&amp;b=\"2\"</A>\r\n"
              "in a moment; if not, follow the link.\r\n</BODY>\r\n</HTML>\r\n");
}

}  // namespace
