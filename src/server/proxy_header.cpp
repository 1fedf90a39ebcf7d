/*
 * Reads one header from a byte source and turns it into a validity flag and, when given, a source
 * address. The first byte picks the text or the binary reader, and that reader consumes the rest.
 * Both fill in the address through set_address, and a header that fails a check comes back with
 * valid still false or set back to false.
 */
#include "server/proxy_header.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned char kV2Signature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                            0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};

// Each single space separates, so two in a row give an empty word and change the count that
// read_v1 checks.
std::vector<std::string> split_spaces(const std::string& text) {
    std::vector<std::string> words;
    size_t pos = 0;
    for (;;) {
        size_t space = text.find(' ', pos);
        words.push_back(text.substr(pos, space == std::string::npos ? space : space - pos));
        if (space == std::string::npos) return words;
        pos = space + 1;
    }
}

bool valid_port(const std::string& text) {
    // Five digits at most keep std::stol from overflowing; "0" passes, while "080" and "65536" do
    // not.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return (text.size() == 1 || text[0] != '0') && std::stol(text) <= 65535;
}

// The port must already be in network byte order. The result is always true, which lets read_v1
// assign it to valid.
bool set_address(ProxyHeader& h, int family, const void* addr, uint16_t port_net) {
    h.source = {};
    if (family == AF_INET) {
        auto* in = reinterpret_cast<struct sockaddr_in*>(&h.source);
        in->sin_family = AF_INET;
        std::memcpy(&in->sin_addr, addr, 4);
        in->sin_port = port_net;
    } else {
        auto* in6 = reinterpret_cast<struct sockaddr_in6*>(&h.source);
        in6->sin6_family = AF_INET6;
        std::memcpy(&in6->sin6_addr, addr, 16);
        in6->sin6_port = port_net;
    }
    h.has_source = true;
    return true;
}

// "PROXY TCP4|TCP6 src dst sport dport\r\n" or "PROXY UNKNOWN ...\r\n"; the first byte ("P")
// is read already.
ProxyHeader read_v1(ByteSource& src) {
    ProxyHeader h;
    char line[kProxyV1Max + 1] = "P";
    int rc = src.readline(line + 1, kProxyV1Max);  // at most 106 more bytes
    if (rc <= 0) return h;
    std::string text = line;
    // A line cut off at the size limit or by end of stream lacks its CR LF and is refused here.
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return h;
    text.resize(text.size() - 2);
    std::vector<std::string> w = split_spaces(text);
    if (w.size() < 2 || w[0] != "PROXY") return h;
    if (w[1] == "UNKNOWN") {
        h.valid = true;
        return h;
    }
    if (w.size() != 6 || (w[1] != "TCP4" && w[1] != "TCP6")) return h;
    int family = w[1] == "TCP4" ? AF_INET : AF_INET6;
    unsigned char a[16], b[16];
    // The destination address and port are checked for form, then dropped.
    if (inet_pton(family, w[2].c_str(), a) != 1 || inet_pton(family, w[3].c_str(), b) != 1 ||
        !valid_port(w[4]) || !valid_port(w[5]))
        return h;
    h.valid = set_address(h, family, a, htons(static_cast<uint16_t>(std::stol(w[4]))));
    return h;
}

// The binary header; its first byte is read already.
ProxyHeader read_v2(ByteSource& src) {
    ProxyHeader h;
    unsigned char head[16];
    head[0] = kV2Signature[0];
    if (src.readbuf(reinterpret_cast<char*>(head + 1), 15) != 15) return h;
    if (std::memcmp(head, kV2Signature, sizeof kV2Signature) != 0) return h;
    int version = head[12] >> 4;
    int command = head[12] & 0x0F;
    int family = head[13] >> 4;
    int transport = head[13] & 0x0F;
    // The length is big-endian: bytes 0x01 0x02 give 258. Two bytes cap it at 65535, which bounds
    // the allocation below.
    size_t len = static_cast<size_t>(head[14]) << 8 | head[15];
    if (version != 2 || command > 1) return h;
    // Everything the length covers is read, even for LOCAL or when extra fields follow the
    // addresses; bytes left behind would be taken for the start of the request.
    std::vector<unsigned char> rest(len);
    if (len > 0 && src.readbuf(reinterpret_cast<char*>(rest.data()), static_cast<int>(len)) !=
                       static_cast<int>(len))
        return h;
    h.valid = true;
    if (command == 0 || transport != 1) return h;  // LOCAL, or not a stream: the real peer
    // IPv4 needs 4 + 4 address bytes and two 2-byte ports, 12 in all, with the source port at
    // offset 8. IPv6 needs 16 + 16 + 4 = 36, with it at offset 32. Other families stay valid
    // without a source.
    if (family == 1 && len >= 12) {
        uint16_t port;
        std::memcpy(&port, rest.data() + 8, 2);
        set_address(h, AF_INET, rest.data(), port);
    } else if (family == 2 && len >= 36) {
        uint16_t port;
        std::memcpy(&port, rest.data() + 32, 2);
        set_address(h, AF_INET6, rest.data(), port);
    } else if (family == 1 || family == 2) {
        h.valid = false;  // too short for its addresses
    }
    return h;
}

}  // namespace

ProxyHeader read_proxy_header(ByteSource& src) {
    char first = 0;
    if (src.readbuf(&first, 1) != 1) return {};
    if (first == 'P') return read_v1(src);
    if (static_cast<unsigned char>(first) == kV2Signature[0]) return read_v2(src);
    return {};
}
