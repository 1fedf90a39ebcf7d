// The web gateway of the real server as web clients see it: HTTP/1.0 replies with a status
// line and headers for every kind of reply, HEAD, percent-decoded targets, bounded request
// headers, the page a browser gets, "URL:" links sent on, and replies that arrive whole
// however the client ends its side. Requests without a version keep the old bare form.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// Runs a real server on a small site and compares what comes back with exact text. Http::SetUp
// writes files and configuration before it starts the server, so settings must be in extra_config
// by then, while tests add further files to the running site. fetch sends a request through curl
// and parse_reply splits the answer; raw sends exact bytes and returns the answer unparsed. Two
// tests open their own sockets to control when a reply is read. The lone dot in this text must be
// doubled in the bare form and left as it is over HTTP.
constexpr const char* kNotes = "line one\n.\nline three\n";

struct HttpReply {
    std::string status_line;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// Splits a raw reply at the first empty line. Without one the result stays empty, so a truncated
// or bare Gopher reply shows up as a failed status comparison rather than a crash. Header names
// are lowered because HTTP does not distinguish their case; if a name occurs twice, the last value
// wins.
HttpReply parse_reply(const std::string& raw) {
    HttpReply r;
    size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return r;
    r.body = raw.substr(end + 4);
    size_t pos = raw.find("\r\n");
    r.status_line = raw.substr(0, pos);
    // pos stands on the CR LF that ends the previous line, and end is the CR LF that closes the
    // last header. For "HTTP/1.0 200 OK\r\nA: b\r\n\r\n" pos is 15 and end is 21: the search from
    // 17 finds 21, the line is the 4 characters "A: b", and pos becomes 21, which ends the loop. A
    // reply without headers has pos equal to end at once.
    while (pos < end) {
        size_t next = raw.find("\r\n", pos + 2);
        std::string line = raw.substr(pos + 2, next - pos - 2);
        size_t colon = line.find(": ");
        std::string name = line.substr(0, colon);
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char can hold.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (colon != std::string::npos) r.headers[name] = line.substr(colon + 2);
        pos = next;
    }
    return r;
}

class Http : public ::testing::Test {
  protected:
    // The order matters: the files and the configuration are in place before the server starts,
    // and base needs the port that is known only afterwards. A skip or a failed assertion here
    // keeps the test body from running, so tests can rely on a live server.
    void SetUp() override {
        if (!have_program("curl")) GTEST_SKIP() << "curl is not installed";
        site.put("notes.txt", kNotes);
        site.put("a b.txt", "spaced\n");
        site.put("doc.pdf", "%PDF-1.4 not really\n");
        site.put("empty.txt", "");
        site.put("sub/inner.txt", "inner\n");
        site.put("private/secret.txt", "secret\n");
        // 4 MiB without a single line break, so the text form of this file differs from the stored
        // bytes only at its very end.
        site.put("big.bin", std::string(4 << 20, 'b'));
        site.configure(std::string("ViewExt: .txt 0 0 text/plain\n"
                                   "ViewExt: .pdf 9 9 application/pdf\n"
                                   "AuthItem: unix ^/private\n") +
                       extra_config);
        ASSERT_TRUE(server.start(site)) << server.err();
        base = "http://127.0.0.1:" + std::to_string(server.port());
    }
    // curl's whole reply (status line and headers included).
    HttpReply fetch(const std::string& target, std::vector<std::string> extra = {}) const {
        // With -i curl prints the status line and headers before the body, which parse_reply
        // needs. curl exits with 0 for a 404 or 503 as well, so the check below catches only
        // transfers that broke down, not error replies.
        extra.insert(extra.begin(), "-i");
        ProgramResult r = curl(base + target, extra);
        EXPECT_EQ(r.exit_code(), 0) << target << ": " << r.err;
        return parse_reply(r.out);
    }
    // Bypasses curl, so a test decides on the request line, the header lines and whether there is
    // a version at all.
    std::string raw(const std::string& request) const {
        return gopher_request(server.port(), request);
    }
    // Appended to the configuration by SetUp; a derived fixture has to fill it before it calls
    // Http::SetUp.
    std::string extra_config;
    Site site;
    Server server;
    std::string base;
};

// The table covers whole files, byte ranges, names given without their extension, menus and
// errors. Ranges come out as whole lines: 0-9 gives the 9 bytes of "line one\n", and 0-10 gives
// 11, because the line ".\n" is sent complete. /9/doc finds doc.pdf and /0/notes finds notes.txt.
// Lengths count the stored bytes, 22 for the notes, since HTTP adds neither CR nor end line.
TEST_F(Http, EveryKindOfReplyHasItsStatusTypeAndLength) {
    struct Case {
        const char* target;
        const char* status;
        const char* type;
        const char* length;  // nullptr: no Content-Length
        const char* body;    // nullptr: not compared
    } cases[] = {
        {"/0/notes.txt", "200 OK", "text/plain", "22", kNotes},
        {"/R0-9-/notes.txt", "200 OK", "text/plain", "9", "line one\n"},
        {"/R0-10-/notes.txt", "200 OK", "text/plain", "11", "line one\n.\n"},
        {"/0/a%20b.txt", "200 OK", "text/plain", "7", "spaced\n"},
        {"/0/empty.txt", "200 OK", "text/plain", "0", ""},
        {"/9/doc", "200 OK", "application/pdf", "20", "%PDF-1.4 not really\n"},
        {"/0/notes", "200 OK", "text/plain", "22", kNotes},
        {"/1/sub", "200 OK", "text/html; charset=utf-8", nullptr, nullptr},
        {"/", "200 OK", "text/html; charset=utf-8", nullptr, nullptr},
        {"/0/missing.txt", "404 Not Found", "text/html; charset=utf-8", nullptr, nullptr},
        {"/1/missing", "404 Not Found", "text/html; charset=utf-8", nullptr, nullptr},
        {"/nothing", "404 Not Found", "text/html; charset=utf-8", nullptr, nullptr},
        {"/fnothing", "404 Not Found", "text/html; charset=utf-8", nullptr, nullptr},
        {"/0/private/secret.txt", "403 Forbidden", "text/html; charset=utf-8", nullptr, nullptr},
        {"/0/notes.txt%09%2b", "400 Bad Request", "text/html; charset=utf-8", nullptr, nullptr},
        {"/0/notes%zz", "400 Bad Request", "text/html; charset=utf-8", nullptr, nullptr},
        {"/mindex:/db", "404 Not Found", "text/html; charset=utf-8", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Both versions are asked for, yet the reply must be HTTP/1.0 with "Connection: close"
        // each time.
        for (const char* version : {"--http1.0", "--http1.1"}) {
            HttpReply r = fetch(c.target, {version});
            EXPECT_EQ(r.status_line, std::string("HTTP/1.0 ") + c.status) << c.target;
            EXPECT_EQ(r.headers["content-type"], c.type) << c.target;
            EXPECT_EQ(r.headers["connection"], "close") << c.target;
            bool ok = r.status_line.ends_with("200 OK");
            // A successful page without a stated length is delimited by the closing connection, so
            // the header must be absent. That is checked with count, because operator[] would
            // insert the missing name. For error pages a null length means only that nothing is
            // compared.
            if (c.length != nullptr) {
                EXPECT_EQ(r.headers["content-length"], c.length) << c.target;
            } else if (ok) {
                EXPECT_EQ(r.headers.count("content-length"), 0u) << c.target;
            }
            if (c.body != nullptr) {
                EXPECT_EQ(r.body, c.body) << c.target;
            }
            // An error page says what went wrong; a Gopher end line never ends a body.
            if (!ok) {
                EXPECT_NE(r.body.find(std::string("<TITLE>") + c.status), std::string::npos)
                    << r.body;
            }
            EXPECT_FALSE(r.body.ends_with("\r\n.\r\n")) << c.target;
        }
    }
}

TEST_F(Http, HeadSendsTheSameStatusAndHeadersWithoutABody) {
    for (const char* target : {"/0/notes.txt", "/9/doc", "/", "/0/missing.txt"}) {
        HttpReply got = fetch(target);
        // Sent raw so that any body bytes after the headers would be seen; parse_reply puts them
        // into body, which must be empty.
        std::string raw_head = raw(std::string("HEAD ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
        HttpReply head = parse_reply(raw_head);
        EXPECT_EQ(head.status_line, got.status_line) << target;
        EXPECT_EQ(head.body, "") << target;
        // The two requests may fall into different seconds, so the date is taken out before the
        // header maps are compared as a whole.
        got.headers.erase("date");
        head.headers.erase("date");
        // An error page's length is known; a page's is not: both say the same for HEAD.
        EXPECT_EQ(head.headers, got.headers) << target;
    }
}

// Two separate bounds are probed from both sides. 100 lines of 62 bytes, 6200 in all, pass, while
// 101 lines of 13 bytes fail although they are only 1313 bytes, so the line count alone refuses
// them. One line of 8012 bytes passes but two of 4212, together 8424, fail: the byte bound applies
// to the sum, not to a single line.
TEST_F(Http, RequestHeadersAreBoundedInBytesAndLines) {
    auto request = [](int lines, size_t line_size) {
        std::string r = "GET /0/notes.txt HTTP/1.1\r\n";
        // Each filler line is 12 bytes longer than line_size: 10 for "X-Filler: " and 2 for CR LF.
        for (int i = 0; i < lines; i++) r += "X-Filler: " + std::string(line_size, 'x') + "\r\n";
        return r + "\r\n";
    };
    EXPECT_TRUE(raw(request(100, 50)).starts_with("HTTP/1.0 200 OK\r\n"));
    EXPECT_TRUE(raw(request(101, 1)).starts_with("HTTP/1.0 400 Bad Request\r\n"));
    EXPECT_TRUE(raw(request(2, 4200)).starts_with("HTTP/1.0 400 Bad Request\r\n"));
    EXPECT_TRUE(raw(request(1, 8000)).starts_with("HTTP/1.0 200 OK\r\n"));
}

TEST_F(Http, RequestsWithoutAVersionKeepTheBareGopherForm) {
    // In this form lines end in CR LF, the lone dot is doubled so that it cannot be taken for the
    // end, and a final "." line closes the reply. "GET " in front makes no difference to the
    // result.
    EXPECT_EQ(raw("GET /0/notes.txt\r\n"), "line one\r\n..\r\nline three\r\n.\r\n");
    EXPECT_EQ(raw("0/notes.txt\r\n"), "line one\r\n..\r\nline three\r\n.\r\n");
    // Not decoded either: the selector stands as it was sent.
    EXPECT_EQ(raw("GET /0/a%20b.txt\r\n"),
              "0'/a%20b.txt' does not exist!!\t\terror.host\t1\r\n.\r\n");
    // The same menu as HTML but in the old form: no doctype, absolute gopher links and the Gopher
    // end line after the closing tag. Over HTTP the links are relative to the gateway instead.
    std::string page = raw("GET /h/sub\r\n");
    EXPECT_TRUE(page.starts_with("<HTML>\r\n<HEAD>\r\n")) << page;
    EXPECT_TRUE(page.ends_with("</HTML>\r\n.\r\n")) << page;
    EXPECT_NE(page.find("HREF=\"gopher://localhost:"), std::string::npos) << page;
}

TEST_F(Http, TheBrowserPageHasAHeadForTodaysBrowsersAndLinksThroughTheGateway) {
    // Put in place while the server is running, and still expected in the next reply. The link's
    // type 1 stands before its path "1/far", which gives /11/far in the URL; as it lives on
    // another host, it must not be turned into a gateway path.
    site.put("sub/.links", "Name=Elsewhere\nType=1\nPath=1/far\nHost=far.example.org\nPort=70\n\n");
    HttpReply r = fetch("/1/sub");
    EXPECT_TRUE(
        r.body.starts_with("<!DOCTYPE html>\r\n<HTML>\r\n<HEAD>\r\n<META charset=\"utf-8\">\r\n"
                           "<META name=\"viewport\" content=\"width=device-width, "
                           "initial-scale=1\">\r\n<TITLE>/sub</TITLE>\r\n"))
        << r.body;
    EXPECT_NE(r.body.find("<DT><A HREF=\"/0/sub/inner\">inner.txt</A>\r\n"), std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("<DT><A HREF=\"gopher://far.example.org:70/11/far\">Elsewhere</A>"),
              std::string::npos)
        << r.body;
    EXPECT_TRUE(r.body.ends_with("</BODY>\r\n</HTML>\r\n")) << r.body;
    // The icon browsers ask for on their own is no error.
    HttpReply icon = fetch("/favicon.ico");
    // The site has no such file, so a plain lookup would give a 404. A 204 has no body, hence no
    // Content-Length either.
    EXPECT_EQ(icon.status_line, "HTTP/1.0 204 No Content");
    EXPECT_EQ(icon.headers.count("content-length"), 0u);
    EXPECT_EQ(icon.body, "");
    HttpReply root = fetch("/");
    EXPECT_NE(root.body.find("<TITLE>e2e test site</TITLE>"), std::string::npos) << root.body;
    EXPECT_NE(root.body.find("<DT><A HREF=\"/0/a%20b\">a b.txt</A>"), std::string::npos)
        << root.body;
}

TEST_F(Http, AMailFolderIsAPageOfItsMessages) {
    site.put("box",
             "From alice@example.org Mon Dec  1 10:00:00 2025\nSubject: First\n\nOne\n"
             "From bob@example.org Mon Dec  1 11:00:00 2025\nSubject: Second\n\nTwo\n");
    HttpReply r = fetch("/m/box");
    EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_TRUE(r.body.starts_with("<!DOCTYPE html>\r\n")) << r.body;
    EXPECT_NE(r.body.find("<TITLE>/box</TITLE>"), std::string::npos) << r.body;
    EXPECT_TRUE(r.body.ends_with("</DL>\r\n</BODY>\r\n</HTML>\r\n")) << r.body;
    size_t href = r.body.find("<DT><A HREF=\"/R");
    ASSERT_NE(href, std::string::npos) << r.body;
    // The search text includes "/R" to pick a message link, but the address starts at that slash,
    // so only the part up to the opening quote is skipped. The rest up to the next quote is the
    // target that is fetched next.
    size_t start = href + std::strlen("<DT><A HREF=\"");
    std::string first = r.body.substr(start, r.body.find('"', start) - start);
    HttpReply message = fetch(first);
    EXPECT_EQ(message.headers["content-type"], "text/plain");
    EXPECT_NE(message.body.find("Subject: First\n"), std::string::npos) << message.body;
    // The link must cover exactly one message: the first subject is there and the second is not.
    // The stated length is compared with what arrived.
    EXPECT_EQ(message.body.find("Subject: Second"), std::string::npos) << message.body;
    EXPECT_EQ(message.headers["content-length"], std::to_string(message.body.size()));
    EXPECT_EQ(fetch("/m/nobox").status_line, "HTTP/1.0 404 Not Found");
}

// The title comes once from a .cap file and once from the file name itself. In text, <, > and &
// become entities while quotes stay as they are. In the HREF the same characters are
// percent-encoded, so a quote in a name cannot end the attribute: <b>&"' becomes %3cb%3e%26%22%27.
TEST_F(Http, HostileTitlesAreEscapedInThePage) {
    site.put("sub/.cap/inner.txt", "Name=<script>alert(\"x\")</script> & 'q'\n");
    site.put("sub/<b>&\"'.txt", "odd\n");
    HttpReply r = fetch("/1/sub");
    EXPECT_EQ(r.body.find("<script>"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("<b>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(">&lt;script&gt;alert(\"x\")&lt;/script&gt; &amp; 'q'</A>"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("<A HREF=\"/0/sub/%3cb%3e%26%22%27\">&lt;b&gt;&amp;\"'.txt</A>"),
              std::string::npos)
        << r.body;
}

TEST_F(Http, UrlSelectorsSendTheReaderOnOnlyToKnownSchemes) {
    HttpReply r = fetch("/URL:https://example.org/a%20b?q=%22x%22");
    EXPECT_EQ(r.status_line, "HTTP/1.0 302 Found");
    EXPECT_EQ(r.headers["location"], "https://example.org/a%20b?q=%22x%22");
    // This request has no version, so the space and quotes are sent literally and are encoded only
    // when the page is written. The result must be the same URL as in the Location header above. A
    // Gopher client gets a page that refreshes, since it has no status line to carry a redirect.
    std::string page = raw("URL:https://example.org/a b?q=\"x\"\r\n");
    EXPECT_NE(page.find("<META HTTP-EQUIV=\"refresh\" content=\"2;URL="
                        "https://example.org/a%20b?q=%22x%22\">"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<A HREF=\"https://example.org/a%20b?q=%22x%22\">"), std::string::npos)
        << page;
    EXPECT_TRUE(page.ends_with("</HTML>\r\n.\r\n")) << page;
    for (const char* scheme :
         {"http://h/", "ftp://h/", "gopher://h/", "gophers://h/", "mailto:a@h", "MAILTO:a@h"})
        EXPECT_EQ(fetch(std::string("/URL:") + scheme).status_line, "HTTP/1.0 302 Found") << scheme;
    // httpx shows that a scheme must match as a whole and not just begin like a known one, while
    // MAILTO above shows that case does not count. Over HTTP the refusal is a 403, in the bare
    // form a Gopher error item.
    for (const char* scheme : {"javascript:alert(1)", "data:text/html,x", "file:///etc/passwd",
                               "vbscript:x", "httpx://h/"}) {
        EXPECT_EQ(fetch(std::string("/URL:") + scheme).status_line, "HTTP/1.0 403 Forbidden")
            << scheme;
        EXPECT_EQ(raw(std::string("URL:") + scheme + "\r\n"),
                  "0Links of this kind are not followed\t\terror.host\t1\r\n.\r\n")
            << scheme;
    }
}

// A client that sent more than its request (pipelined requests, stray bytes) and reads the
// reply only afterwards gets all of it: the server reads and drops that input instead of
// closing on it, which would reset the connection under the reply.
TEST_F(Http, RepliesArriveWholeWhenTheClientSentMoreThanItsRequest) {
    const size_t size = 4 << 20;
    struct Case {
        std::string request;
        // The file has no line break, so the text form adds CR LF to end the line and ".\r\n" to
        // end the reply: 2 + 3 = 5 bytes more than the 4194304 stored. HTTP sends the stored bytes
        // unchanged.
        size_t body;  // the text as a Gopher text reply sends it: CR LF and "." added
    } cases[] = {{"0/big.bin\r\n", size + 5}, {"GET /0/big.bin HTTP/1.1\r\nHost: x\r\n\r\n", size}};
    for (Case& c : cases) {
        int s = connect_loopback(server.port());
        ASSERT_GE(s, 0);
        c.request += "GET /more HTTP/1.1\r\nHost: x\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, so the assertion
        // fails instead of SIGPIPE ending the whole test program.
        ASSERT_EQ(send(s, c.request.data(), c.request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.request.size()));
        std::string got;
        char buf[512];
        ssize_t n;
        while ((n = recv(s, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
        // recv gives 0 only for an orderly close; a reset gives -1 and would lose data still under
        // way.
        EXPECT_EQ(n, 0) << "the connection was reset: " << std::strerror(errno);
        close(s);
        size_t head = got.starts_with("HTTP/") ? got.find("\r\n\r\n") + 4 : 0;
        EXPECT_EQ(got.size() - head, c.body) << c.request;
    }
}

class HttpBusy : public Http {
  protected:
    void SetUp() override {
        pids = site.root() + "/pids";
        site.put_outside("pids/.keep", "");
        site.put("huge.bin", std::string(32 << 20, 'h'));  // more than a connection buffers
        extra_config = "PIDS_Directory: " + pids + "\nAccess: 127.0.0.1 browse,read,search,ftp 1\n";
        Http::SetUp();
    }
    std::string pids;
};

TEST_F(HttpBusy, TooManyServerProcessesIsServiceUnavailable) {
    std::vector<int> busy;
    for (int i = 0; i < 2; i++) {
        int s = connect_loopback(server.port());
        ASSERT_GE(s, 0);
        std::string request = "9/huge.bin\r\n";
        ASSERT_EQ(send(s, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
        busy.push_back(s);
    }
    // The children register on their own time, so the next request must wait until both are
    // counted; otherwise it could be served. The sockets stay open and unread until the end, which
    // keeps both children stuck in their writes.
    ASSERT_TRUE(wait_until([&] { return digit_names(pids).size() == 2; }));
    HttpReply r = fetch("/0/notes.txt");
    EXPECT_EQ(r.status_line, "HTTP/1.0 503 Service Unavailable");
    EXPECT_NE(r.body.find("Sorry, too busy right now. Try again in a few minutes"),
              std::string::npos)
        << r.body;
    for (int s : busy) close(s);
}

}  // namespace
}  // namespace e2e
