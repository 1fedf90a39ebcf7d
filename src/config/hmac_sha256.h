// SHA-256 (FIPS 180-4) and HMAC-SHA-256 (RFC 2104), the MAC of tickets. The server's own so
// that a child serving a protected item, chrooted and unable to open a library, needs none,
// and a server without TLS keeps OpenSSL out of every process. Word operations only: nothing
// is looked up by an index made from the key or the message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t kSha256Bytes = 32;       // a digest
constexpr size_t kSha256BlockBytes = 64;  // what one compression takes in
using Sha256Digest = std::array<unsigned char, kSha256Bytes>;

// A digest computed over pieces of a message, in order.
class Sha256 {
  public:
    Sha256();

    void update(std::string_view bytes);
    // The digest of everything given; the object is spent.
    [[nodiscard]] Sha256Digest finish();

  private:
    void compress(const unsigned char* block);

    std::array<uint32_t, 8> state_;
    std::array<unsigned char, kSha256BlockBytes> pending_;  // a block not yet full
    size_t pending_len_ = 0;
    uint64_t total_len_ = 0;  // bytes given so far
};

[[nodiscard]] Sha256Digest sha256(std::string_view message);
[[nodiscard]] Sha256Digest hmac_sha256(std::string_view key, std::string_view message);
