/*
 * Computes SHA-256 digests and, on top of them, HMAC-SHA-256 of a message under a key. A Sha256
 * object takes its message in pieces of any size through update, which passes whole blocks to
 * compress and keeps the remainder in pending_ for the next call; finish pads that remainder,
 * compresses it and writes the state out as the digest. The calls must come in that order, with
 * finish last and once, since it leaves the state and the pending count altered. hmac_sha256 runs
 * two such objects, the second over the digest of the first.
 */
#include "config/hmac_sha256.h"

#include <algorithm>
#include <cstring>

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes, one per
// round.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The first 32 bits of the fractional parts of the square roots of the first 8 primes.
constexpr std::array<uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr unsigned char kInnerPad = 0x36;
constexpr unsigned char kOuterPad = 0x5c;

// n must lie between 1 and 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
constexpr uint32_t rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Each byte is widened to uint32_t before its shift; as a promoted int, a first byte of 0x80 or
// more would be shifted into the sign bit.
uint32_t load_be32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void store_be32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

std::string_view bytes_of(const unsigned char* p, size_t n) {
    return {reinterpret_cast<const char*>(p), n};
}

}  // namespace

Sha256::Sha256() : state_(kInitial), pending_{} {}

// Mixes one block of 64 bytes into state_. The sums rely on uint32_t wrapping modulo 2^32.
void Sha256::compress(const unsigned char* block) {
    uint32_t w[64];
    for (int t = 0; t < 16; t++) w[t] = load_be32(block + 4 * t);
    // Each later word draws on words 2, 7, 15 and 16 places back, so the schedule has to be filled
    // in ascending order.
    for (int t = 16; t < 64; t++) {
        uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int t = 0; t < 64; t++) {
        uint32_t sum1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t choose = (e & f) ^ (~e & g);
        uint32_t t1 = h + sum1 + choose + kRound[t] + w[t];
        uint32_t sum0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = sum0 + majority;
        // The variables move down one place from h to a, so that each is read before it is
        // overwritten; t1 and t2 already hold what the old values gave.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

// Between calls pending_len_ stays below a full block. For example, 100 bytes given to a fresh
// object compress 64 and keep 36; 30 more then fill the block with 28, compress it and keep 2.
void Sha256::update(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    total_len_ += n;
    if (pending_len_ > 0) {
        size_t take = std::min(n, kSha256BlockBytes - pending_len_);
        std::memcpy(pending_.data() + pending_len_, p, take);
        pending_len_ += take;
        p += take;
        n -= take;
        if (pending_len_ < kSha256BlockBytes) return;
        compress(pending_.data());
        pending_len_ = 0;
    }
    for (; n >= kSha256BlockBytes; p += kSha256BlockBytes, n -= kSha256BlockBytes) compress(p);
    if (n > 0) std::memcpy(pending_.data(), p, n);
    pending_len_ = n;
}

Sha256Digest Sha256::finish() {
    // The message, a 1 bit, zeros up to 8 bytes short of a block's end, the length in bits.
    uint64_t bits = total_len_ * 8;
    pending_[pending_len_++] = 0x80;
    // The length needs the last 8 bytes. With 55 bytes pending the marker makes 56 and one block
    // suffices; with 56 it makes 57, so this block is zero-filled and compressed, and the length
    // goes into another.
    if (pending_len_ > kSha256BlockBytes - 8) {
        std::memset(pending_.data() + pending_len_, 0, kSha256BlockBytes - pending_len_);
        compress(pending_.data());
        pending_len_ = 0;
    }
    std::memset(pending_.data() + pending_len_, 0, kSha256BlockBytes - 8 - pending_len_);
    store_be32(pending_.data() + 56, static_cast<uint32_t>(bits >> 32));
    store_be32(pending_.data() + 60, static_cast<uint32_t>(bits));
    compress(pending_.data());
    Sha256Digest digest;
    for (size_t i = 0; i < state_.size(); i++) store_be32(digest.data() + 4 * i, state_[i]);
    return digest;
}

Sha256Digest sha256(std::string_view message) {
    Sha256 h;
    h.update(message);
    return h.finish();
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
    // A key longer than a block is replaced by its digest; a shorter one is padded with zeros.
    std::array<unsigned char, kSha256BlockBytes> block = {};
    // A key of exactly one block is used as it stands.
    if (key.size() > kSha256BlockBytes) {
        Sha256Digest short_key = sha256(key);
        std::memcpy(block.data(), short_key.data(), short_key.size());
    } else {
        std::memcpy(block.data(), key.data(), key.size());
    }
    std::array<unsigned char, kSha256BlockBytes> pad;
    for (size_t i = 0; i < pad.size(); i++) pad[i] = block[i] ^ kInnerPad;
    Sha256 inner;
    inner.update(bytes_of(pad.data(), pad.size()));
    inner.update(message);
    Sha256Digest inner_digest = inner.finish();
    // The outer pad is made from block, not from pad, which still holds the key mixed with the
    // inner value.
    for (size_t i = 0; i < pad.size(); i++) pad[i] = block[i] ^ kOuterPad;
    Sha256 outer;
    outer.update(bytes_of(pad.data(), pad.size()));
    outer.update(bytes_of(inner_digest.data(), inner_digest.size()));
    return outer.finish();
}
