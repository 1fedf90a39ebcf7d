/*
 * Runs a table of raw byte strings through read_proxy_header and compares the verdict, the
 * client's address and port, and how much input is left. Text headers are written out, while v2
 * builds the binary ones from a command, a family and a body. The count of bytes left matters
 * because the request follows on the same source, and a header read too far or not far enough
 * would spoil it.
 */
#include "server/proxy_header.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "io/sockets.h"

namespace {

// When valid is false, the fields after it are not looked at.
struct Case {
    std::string bytes;
    bool valid;
    std::string source;  // the client's address, "" when the header names none
    int port;
    size_t left;  // bytes left in the source for the next reader
};

std::string v2(unsigned char command, unsigned char family, const std::string& body) {
    // The signature holds a null byte, so its length of 12 is given; without it the string would
    // end after four bytes.
    std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
    h += static_cast<char>(0x20 | command);
    h += static_cast<char>(family);
    // The length goes high byte first: a body of 36 bytes gives 0 and 36.
    h += static_cast<char>(body.size() >> 8);
    h += static_cast<char>(body.size() & 0xff);
    return h + body;
}

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

TEST(ProxyHeader, ReadsVersionOneAndTwoExactlyAndRefusesMalformedHeaders) {
    // Source address, destination address, then their ports, high byte first: 0x1f90 is 8080.
    const std::string v4_body = bytes({192, 0, 2, 7, 10, 0, 0, 1, 0x1f, 0x90, 0, 70});
    // Two 16-byte addresses and two 2-byte ports make 36. Bytes 0 to 15 spell 2001:db8::5, and
    // 0x04d2 at byte 32 is the source port 1234.
    std::string v6_body(36, '\0');
    v6_body[0] = 0x20;
    v6_body[1] = 0x01;
    v6_body[2] = 0x0d;
    v6_body[3] = static_cast<char>(0xb8);
    v6_body[15] = 5;
    v6_body[32] = 0x04;
    v6_body[33] = static_cast<char>(0xd2);
    // In a binary header the declared length decides what is consumed: "TLVs" counts as part of
    // the body and leaves 0, while "rest" comes after it and leaves 4.
    const Case cases[] = {
        {"PROXY TCP4 192.0.2.7 10.0.0.1 8080 70\r\n0/x\r\n", true, "192.0.2.7", 8080, 5},
        {"PROXY TCP6 2001:db8::5 ::1 1234 70\r\n", true, "2001:db8::5", 1234, 0},
        {"PROXY UNKNOWN\r\n", true, "", 0, 0},
        {"PROXY UNKNOWN ffff:f::1 ffff:f::2 1 2\r\n", true, "", 0, 0},
        {"PROXY TCP4 192.0.2.7 10.0.0.1 8080 70\n", false, "", 0, 0},     // no CR
        {"PROXY TCP4 192.0.2.7  10.0.0.1 8080 70\r\n", false, "", 0, 0},  // two spaces
        {"PROXY TCP4 2001:db8::5 10.0.0.1 1 2\r\n", false, "", 0, 0},
        {"PROXY TCP4 192.0.2.7 10.0.0.1 65536 70\r\n", false, "", 0, 0},
        {"PROXY TCP4 192.0.2.7 10.0.0.1 080 70\r\n", false, "", 0, 0},
        {"PROXY TCP5 192.0.2.7 10.0.0.1 1 2\r\n", false, "", 0, 0},
        {"PROXY " + std::string(110, 'x') + "\r\n", false, "", 0, 0},  // over 107 bytes
        {"0/welcome.txt\r\n", false, "", 0, 14},
        {"", false, "", 0, 0},
        {v2(1, 0x11, v4_body) + "rest", true, "192.0.2.7", 8080, 4},
        {v2(1, 0x11, v4_body + "TLVs"), true, "192.0.2.7", 8080, 0},
        {v2(1, 0x21, v6_body), true, "2001:db8::5", 1234, 0},
        {v2(0, 0x11, v4_body) + "x", true, "", 0, 1},  // LOCAL: the balancer itself
        {v2(1, 0x00, ""), true, "", 0, 0},
        {v2(1, 0x11, v4_body.substr(0, 8)), false, "", 0, 0},   // too short for IPv4
        {v2(2, 0x11, v4_body), false, "", 0, 0},                // no such command
        {v2(1, 0x11, v4_body).substr(0, 20), false, "", 0, 0},  // cut short
        {"\r\n\r\n\0\r\nQUIX\n!\x11\0\0", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        BufferSource src(c.bytes);
        ProxyHeader h = read_proxy_header(src);
        std::string shown = c.bytes.substr(0, 40);
        EXPECT_EQ(h.valid, c.valid) << shown;
        if (!c.valid) continue;
        EXPECT_EQ(src.remaining(), c.left) << shown;
        EXPECT_EQ(h.has_source, !c.source.empty()) << shown;
        if (c.source.empty()) continue;
        EXPECT_EQ(SOCKaddressText(reinterpret_cast<const struct sockaddr*>(&h.source)), c.source);
        // The family tells which address structure lies in the storage, and so where the port is.
        // It is kept in network byte order, hence the ntohs below.
        uint16_t port = h.source.ss_family == AF_INET
                            ? reinterpret_cast<const struct sockaddr_in&>(h.source).sin_port
                            : reinterpret_cast<const struct sockaddr_in6&>(h.source).sin6_port;
        EXPECT_EQ(ntohs(port), c.port) << shown;
    }
}

}  // namespace
