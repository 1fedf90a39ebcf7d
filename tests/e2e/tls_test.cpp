// TLS on the Gopher port: curl speaks gophers:// (and https:// to the HTTP gateway) to a server
// with the test's own certificate authority, while plain clients keep using the same port; a
// handshake that fails or stalls ends only its own connection.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "e2e_fixture.h"
#include "io/openssl_library.h"

namespace e2e {
namespace {

class Tls : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_program("openssl") || !have_program("curl")) GTEST_SKIP() << "no openssl/curl";
        certs = make_test_certificates(keys);
        ASSERT_TRUE(certs.ok) << "openssl could not make the test certificates";
        site.put("welcome.txt", "Welcome to menud\n");
        std::mt19937 random(18);
        big.resize(5 * 1000 * 1000);
        for (char& c : big) c = static_cast<char>(random());
        site.put("big.bin", big);
        site.put("cgi/hello", "#!/bin/sh\necho \"hello from a script\"\n", 0755);
        tls_lines = "TLSCertificate: " + certs.cert + "\nTLSKey: " + certs.key +
                    "\nViewExt: .bin 9 9 application/octet-stream\n";
    }
    std::string url(const std::string& scheme, const std::string& path) const {
        return scheme + "://localhost:" + std::to_string(server.port()) + path;
    }
    ProgramResult get(const std::string& u, std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"--cacert", certs.ca});
        return curl(u, extra);
    }
    TempDir keys;
    TestCertificates certs;
    Site site;
    Server server;
    std::string big;
    std::string tls_lines;
};

TEST_F(Tls, MenusTextBinariesScriptsAndTheWebGatewayGoOverTlsAndPlainClientsStillWork) {
    site.configure(tls_lines);
    ASSERT_TRUE(server.start(site)) << server.err();
    std::string port = std::to_string(server.port());
    ProgramResult menu = get(url("gophers", "/1/"));
    ASSERT_EQ(menu.exit_code(), 0) << menu.err;
    EXPECT_NE(menu.out.find("0welcome.txt\t0/welcome.txt\tlocalhost\t" + port + "\t+\r\n"),
              std::string::npos)
        << menu.out;
    EXPECT_EQ(get(url("gophers", "/00/welcome.txt")).out, "Welcome to menud\r\n.\r\n");
    ProgramResult binary = get(url("gophers", "/99/big.bin"));
    EXPECT_EQ(binary.exit_code(), 0) << binary.err;
    EXPECT_TRUE(binary.out == big)
        << "the 5 MB file came back as " << binary.out.size() << " different bytes";
    EXPECT_NE(get(url("gophers", "/00/cgi/hello")).out.find("hello from a script"),
              std::string::npos);
    // The same port in plain text.
    EXPECT_EQ(gopher_request(server.port(), "0/welcome.txt\r\n"), "Welcome to menud\r\n.\r\n");
    EXPECT_TRUE(curl(url("gopher", "/99/big.bin")).out == big);
    // The HTTP gateway over TLS; its item URLs name gophers://.
    ProgramResult page = get(url("https", "/"));
    EXPECT_EQ(page.exit_code(), 0) << page.err;
    EXPECT_NE(page.out.find("welcome.txt"), std::string::npos) << page.out;
    ProgramResult info = get(url("gophers", "/10/welcome.txt%09!"));
    EXPECT_NE(info.out.find("gophers://localhost:" + port + "/00/welcome.txt"), std::string::npos)
        << info.out;
    ProgramResult plain_info = curl(url("gopher", "/10/welcome.txt%09!"));
    EXPECT_EQ(plain_info.out.find("gophers://"), std::string::npos) << plain_info.out;
}

// A menu cached by a request in one scheme and then asked for in the other, in plain and in
// Gopher+ form, gives each client the bytes of its uncached reply. The plain menu cache answers
// both (a file added after it was written does not show); a Gopher+ listing over TLS names the
// server's own items by gophers:// URLs and offers no cache views, so it is neither answered
// from nor written to the Gopher+ cache. The menu spans several TLS records.
TEST_F(Tls, AMenuCachedInOneSchemeIsAnsweredInTheOtherWithItsUncachedBytes) {
    site.put("d/one.txt", "1\n");
    for (int i = 0; i < 300; i++)
        site.put("d/" + std::string(50, 'f') + std::to_string(1000 + i) + ".txt", "f\n");
    site.put("d/sub/two.txt", "2\n");
    site.configure(tls_lines);
    ASSERT_TRUE(server.start(site)) << server.err();
    const std::string dir = site.data() + "/d/";
    auto drop_caches = [&] {
        for (const char* name : {".cache", ".cache+"}) unlink((dir + name).c_str());
    };
    // selector is the request line without its tab-separated "$" (added for Gopher+).
    auto ask = [&](bool tls, const std::string& selector, bool plus) {
        if (!tls) return gopher_request(server.port(), selector + (plus ? "\t$\r\n" : "\r\n"));
        return get(url("gophers", "/1" + selector + (plus ? "%09$" : ""))).out;
    };
    for (bool plus : {false, true}) {
        for (bool tls_first : {false, true}) {
            SCOPED_TRACE(std::string(plus ? "Gopher+" : "plain") + " menu, cached by a " +
                         (tls_first ? "TLS" : "plain") + " request");
            drop_caches();
            const std::string first = ask(tls_first, "1/d", plus);
            drop_caches();
            const std::string second = ask(!tls_first, "1/d", plus);
            ASSERT_NE(second.find("one.txt"), std::string::npos) << second;
            ASSERT_GT(second.size(), 2 * 16384u);
            const std::string& over_tls = tls_first ? first : second;
            ASSERT_EQ(over_tls.find("gophers://") != std::string::npos, plus) << over_tls;
            drop_caches();
            EXPECT_EQ(ask(tls_first, "1/d", plus), first);
            EXPECT_TRUE(file_exists(dir + ".cache"));
            EXPECT_EQ(file_exists(dir + ".cache+"), plus && !tls_first);
            if (!plus) site.put("d/late.txt", "late\n");
            EXPECT_EQ(ask(!tls_first, "1/d", plus), second);
            unlink((dir + "late.txt").c_str());
        }
    }
    // A page over TLS writes the plain menu cache only.
    drop_caches();
    ProgramResult page = get(url("https", "/1/d"));
    EXPECT_NE(page.out.find("one.txt"), std::string::npos) << page.out;
    EXPECT_TRUE(file_exists(dir + ".cache"));
    EXPECT_FALSE(file_exists(dir + ".cache+"));
}

// A range of a document over TLS: from the Gopher port as lines, and from the web gateway as
// the stored bytes, which a plain connection gets through sendfile and a TLS one through reads
// and writes from the range's offset; both cross many of their blocks.
TEST_F(Tls, ARangeOfADocumentIsTheSameOverTlsAsInPlainText) {
    std::string lines;
    for (int i = 0; i < 3000; i++) lines += "line " + std::to_string(10000 + i) + "\n";  // 11 bytes
    site.put("r.txt", lines);
    site.configure(tls_lines);
    ASSERT_TRUE(server.start(site)) << server.err();
    // From byte 11006 (inside line 1000) through line 2500, which holds byte 27503.
    const std::string stored = lines.substr(11006, 27511 - 11006);
    std::string as_lines;
    for (size_t at = 0; at < stored.size();) {
        size_t end = stored.find('\n', at);
        as_lines += stored.substr(at, end - at) + "\r\n";
        at = end + 1;
    }
    as_lines += ".\r\n";
    const std::string range = "R11006-27504-/r.txt";
    EXPECT_EQ(gopher_request(server.port(), range + "\r\n"), as_lines);
    ProgramResult over_tls = get(url("gophers", "/0" + range));
    EXPECT_EQ(over_tls.exit_code(), 0) << over_tls.err;
    EXPECT_TRUE(over_tls.out == as_lines) << over_tls.out.size() << " bytes came";
    ProgramResult plain_page = curl(url("http", "/" + range));
    EXPECT_TRUE(plain_page.out == stored) << plain_page.out.size() << " bytes came";
    ProgramResult page = get(url("https", "/" + range), {"-i"});
    EXPECT_EQ(page.exit_code(), 0) << page.err;
    EXPECT_NE(page.out.find("Content-Length: " + std::to_string(stored.size()) + "\r\n"),
              std::string::npos)
        << page.out.substr(0, 300);
    EXPECT_TRUE(page.out.size() >= stored.size() &&
                page.out.compare(page.out.size() - stored.size(), stored.size(), stored) == 0)
        << page.out.size() << " bytes came";
}

TEST_F(Tls, OnlyTls12And13AreSpokenAndAFailedHandshakeIsLoggedAndEndsOnlyItsConnection) {
    site.configure(tls_lines);
    ASSERT_TRUE(server.start(site)) << server.err();
    for (const char* version : {"1.2", "1.3"}) {
        ProgramResult r = get(url("gophers", "/00/welcome.txt"),
                              {std::string("--tlsv") + version, "--tls-max", version});
        EXPECT_EQ(r.out, "Welcome to menud\r\n.\r\n") << version << ": " << r.err;
    }
    ProgramResult old = get(url("gophers", "/00/welcome.txt"), {"--tlsv1.1", "--tls-max", "1.1"});
    EXPECT_NE(old.exit_code(), 0);
    EXPECT_EQ(old.out, "");
    // A client that trusts another authority gives up during the handshake.
    ProgramResult untrusted = curl(url("gophers", "/00/welcome.txt"));
    EXPECT_NE(untrusted.exit_code(), 0);
    EXPECT_TRUE(wait_until([&] {
        return count_of(site.log_text(), "TLS handshake failed: ") >= 2;
    })) << site.log_text();
    EXPECT_EQ(get(url("gophers", "/00/welcome.txt")).out, "Welcome to menud\r\n.\r\n");
}

TEST_F(Tls, APROXYHeaderComesBeforeTheHandshake) {
    site.configure(tls_lines + "ProxyFrom: 127.0.0.1\n");
    ASSERT_TRUE(server.start(site)) << server.err();
    const std::string text = "Welcome to menud\r\n.\r\n";
    EXPECT_EQ(get(url("gophers", "/00/welcome.txt"), {"--haproxy-protocol"}).out, text);
    EXPECT_EQ(curl(url("gopher", "/00/welcome.txt"), {"--haproxy-protocol"}).out, text);
    ProgramResult bare = get(url("gophers", "/00/welcome.txt"));
    EXPECT_NE(bare.exit_code(), 0);
    EXPECT_EQ(bare.out, "");
    EXPECT_TRUE(wait_until([&] {
        return site.log_text().find("No valid PROXY header from 127.0.0.1") != std::string::npos;
    }));
}

TEST_F(Tls, AKeyOthersMayReadOrAMissingHalfIsRefusedAtStart) {
    chmod(certs.key.c_str(), 0644);
    site.configure(tls_lines);
    HeldPort held;
    ProgramResult r =
        run_program({menud_binary(), "-F", "-c", "-o", site.conf(), site.data(), held.text()});
    EXPECT_EQ(r.exit_code(), 255);
    EXPECT_NE(r.err.find("TLSKey " + certs.key + " may be read by any user"), std::string::npos)
        << r.err;
    chmod(certs.key.c_str(), 0600);
    site.configure("TLSCertificate: " + certs.cert + "\n");
    r = run_program({menud_binary(), "-F", "-c", "-o", site.conf(), site.data(), held.text()});
    EXPECT_EQ(r.exit_code(), 255);
    EXPECT_NE(r.err.find("TLS needs both TLSCertificate and TLSKey"), std::string::npos) << r.err;
}

// libssl, and libcrypto behind it, are opened only by a server that is to speak TLS: the
// processes of one without it map neither.
TEST_F(Tls, OnlyAListenerThatSpeaksTlsMapsOpenSsl) {
    Server plain;
    ASSERT_TRUE(plain.start(site)) << plain.err();
    std::string maps = read_file("/proc/" + std::to_string(plain.pid()) + "/maps");
    ASSERT_NE(maps.find("libc"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libssl"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libcrypto"), std::string::npos) << maps;
    site.configure(tls_lines);
    ASSERT_TRUE(server.start(site)) << server.err();
    maps = read_file("/proc/" + std::to_string(server.pid()) + "/maps");
    EXPECT_NE(maps.find(kLibSslName), std::string::npos) << maps;
    EXPECT_NE(maps.find("libcrypto"), std::string::npos) << maps;
}

TEST_F(Tls, ALibsslThatCannotBeOpenedStopsTheServerAtStart) {
    site.configure(tls_lines);
    TempDir libraries;
    libraries.write(kLibSslName, "");  // found first, and no shared object
    HeldPort held;
    ProgramResult r =
        run_program({menud_binary(), "-F", "-c", "-o", site.conf(), site.data(), held.text()},
                    {{"LD_LIBRARY_PATH", libraries.path()}});
    EXPECT_EQ(r.exit_code(), 255);
    EXPECT_NE(r.err.find(std::string("TLS: cannot open ") + kLibSslName + ": " +
                         libraries.at(kLibSslName) + ": file too short"),
              std::string::npos)
        << r.err;
}

TEST_F(Tls, AHalfClientHelloThatStallsIsEndedByTheRequestLineDeadline) {
    site.configure(tls_lines);
    ASSERT_TRUE(server.start(site)) << server.err();
    int fd = connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    // A handshake record header announcing 512 bytes, and only the first few of them.
    const unsigned char half[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xfc, 0x03};
    ASSERT_EQ(write(fd, half, sizeof half), static_cast<ssize_t>(sizeof half));
    // Meanwhile others are served.
    EXPECT_EQ(get(url("gophers", "/00/welcome.txt")).out, "Welcome to menud\r\n.\r\n");
    EXPECT_EQ(read_all(fd), "");  // closed by the server, after its minute
    close(fd);
    EXPECT_TRUE(wait_until(
        [&] { return site.log_text().find("readline: Timed out!") != std::string::npos; }));
}

}  // namespace
}  // namespace e2e
