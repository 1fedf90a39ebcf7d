// The limits of the real server on what one request may take: the heap its form data costs,
// and the auxiliary configuration files it loads.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "e2e_fixture.h"
#include "io/request_cmd.h"

namespace e2e {
namespace {

constexpr const char* kTooLarge =
    "--1\r\n1 Test Admin <admin@localhost>\r\n0Request data too large\r\n.\r\n";

// A form whose script reports the peak memory of the process that served it (its parent),
// which read and kept the form data.
class AskData : public ::testing::Test {
  protected:
    void SetUp() override {
        site.put("cgi/hwm", "#!/bin/sh\ngrep VmHWM /proc/$PPID/status\n", 0755);
        site.put("cgi/hwm.ask", "Ask: Anything?\n");
        site.configure("BlockExt: .ask ASK\n");
        ASSERT_TRUE(server.start(site)) << server.err();
    }
    // The reply to the form answered with these lines (each ends in CR LF), and the line "."
    // that ends the block unless the block ends with the connection.
    std::string answer(const std::string& lines, bool dot = true) const {
        return gopher_request(server.port(),
                              "0/cgi/hwm\t+\t1\r\n+-1\r\n" + lines + (dot ? ".\r\n" : ""));
    }
    // The serving process's peak resident size in kB, or -1 when the reply gives none.
    long peak_kb(const std::string& lines) const {
        std::string reply = answer(lines);
        size_t at = reply.find("VmHWM:");
        return at == std::string::npos ? -1 : std::strtol(reply.c_str() + at + 6, nullptr, 10);
    }
    static std::string repeat(const std::string& line, int n) {
        std::string out;
        out.reserve(line.size() * static_cast<size_t>(n));
        for (int i = 0; i < n; i++) out += line;
        return out;
    }
    Site site;
    Server server;
};

// What the form data of one request may add to its process's peak: a few MB. The sanitizers'
// allocator takes several times the heap for the same data (redzones, quarantine, shadow).
#ifdef __SANITIZE_ADDRESS__
constexpr long kDataPeakMaxKb = 16 * 1024;
#else
constexpr long kDataPeakMaxKb = 4 * 1024;
#endif

TEST_F(AskData, EveryBlockIsRefusedOrServedWithAFewMegabytesAtMost) {
    long base = peak_kb("one answer\r\n");
    ASSERT_GT(base, 0);
    struct Case {
        const char* shape;
        std::string lines;
        bool refused;
    } cases[] = {
        // As many lines as a request may send, each as long as the byte cap then allows: the
        // shape whose bookkeeping costs the most.
        {"the most lines, as long as they may be",
         repeat(std::string(kAskDataMax / kAskLinesMax - 3, 'a') + "\r\n", kAskLinesMax), false},
        {"long lines up to the byte cap", repeat(std::string(509, 'l') + "\r\n", 2040), false},
        // (The server stops reading there: what the client sent beyond may reset the
        // connection before the refusal arrives, so only the served reply is looked for.)
        {"a MiB of bare line feeds", std::string(kAskDataMax - 8, '\n'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        std::string reply = answer(c.lines);
        size_t at = reply.find("VmHWM:");
        if (at != std::string::npos) {
            long peak = std::strtol(reply.c_str() + at + 6, nullptr, 10);
            EXPECT_LT(peak - base, kDataPeakMaxKb)
                << "peak " << peak << " kB, " << base << " kB for one line";
        }
        EXPECT_EQ(at == std::string::npos, c.refused) << reply.substr(0, 200);
    }
    // A block that ends with its one line too many leaves nothing unread.
    EXPECT_EQ(answer(repeat("\r\n", kAskLinesMax + 1), false), kTooLarge);
}

TEST(AuxConf, AFileThatNamesItselfIsLoadedOncePerRequest) {
    Site site;
    site.put("welcome.txt", "Welcome\n");
    // self.conf matches the selector again and again; a.conf and b.conf name each other.
    std::string self = site.put_outside("self.conf", "");
    std::string a = site.put_outside("a.conf", "");
    std::string b = site.put_outside("b.conf", "");
    site.put_outside("self.conf", "AuxConf: welcome " + self + "\nLoc: self\n");
    site.put_outside("a.conf", "AuxConf: welcome " + b + "\n");
    site.put_outside("b.conf", "AuxConf: welcome " + a + "\n");
    site.configure("AuxConf: welcome " + self + "\nAuxConf: welcome " + a + "\n");
    Server server;
    ASSERT_TRUE(server.start(site, {"-D"})) << server.err();

    int s = connect_loopback(server.port());
    ASSERT_GE(s, 0);
    struct timeval limit = {60, 0};  // a request that loads without end never answers
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string request = "0/welcome.txt\r\n";
    ASSERT_EQ(write(s, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(read_all(s), "Welcome\r\n.\r\n");
    close(s);

    std::string err = server.err();
    for (const std::string& file : {self, a, b}) {
        std::string trace = "Loading up aux menud.conf file " + file + "For item";
        size_t first = err.find(trace);
        EXPECT_NE(first, std::string::npos) << file << "\n" << err.substr(0, 4000);
        EXPECT_EQ(err.find(trace, first + 1), std::string::npos) << file << " loaded twice";
    }
}

}  // namespace
}  // namespace e2e
