/*
 * Checks SHA-256 and HMAC-SHA-256 against fixed vectors and then against OpenSSL on pseudo-random
 * input, and ends with the byte comparison from constant_time.h. Digests are compared as
 * lower-case hexadecimal text from hex(), so a failure prints readably and a shortened vector can
 * be matched by its leading bytes. The tests share only the two conversion helpers and no state,
 * so they can run in any order.
 */
#include "config/hmac_sha256.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <random>
#include <string>

#include "config/constant_time.h"

namespace {

// Writes the high half of each byte first, so 0x0b becomes "0b". The caller must keep bytes within
// the digest's length, since the loop does not check it.
std::string hex(const Sha256Digest& d, size_t bytes = kSha256Bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; i++) {
        out += kDigits[d[i] >> 4];
        out += kDigits[d[i] & 0x0f];
    }
    return out;
}

std::string unhex(std::string_view h) {
    std::string out;
    // Stops before a lone last digit, which is dropped. A pair that does not start like a number
    // makes std::stoi throw, which fails the test using it.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

struct HmacCase {
    const char* name;
    std::string key;
    std::string data;
    const char* mac;  // in hexadecimal; test case 5 gives only its first 128 bits
};

// RFC 4231, test cases 1 to 7.
TEST(HmacSha256, Rfc4231TestCases) {
    const HmacCase cases[] = {
        {"1", std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"5", std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {"6", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const HmacCase& c : cases) {
        std::string want = c.mac;
        // Two digits stand for one byte: the 64-digit vectors compare all 32 bytes, while the 32
        // digits of case 5 compare only the first 16.
        EXPECT_EQ(hex(hmac_sha256(c.key, c.data), want.size() / 2), want) << "case " << c.name;
    }
}

TEST(Sha256, Fips180Examples) {
    EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million a's, given in pieces that straddle the blocks.
    Sha256 h;
    // 997 is 15 blocks of 64 and 37 bytes over, so successive pieces end at shifting places within
    // a block and update() must carry a partly filled one. 1003 pieces make 999991 bytes, leaving
    // 9 for the last update.
    std::string piece(997, 'a');
    size_t left = 1000000;
    for (; left >= piece.size(); left -= piece.size()) h.update(piece);
    h.update(std::string(left, 'a'));
    EXPECT_EQ(hex(h.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Random keys and messages of every length up to 300 bytes (the block boundaries among them)
// against OpenSSL's digest and MAC.
TEST(HmacSha256, AgreesWithOpenSsl) {
    // The fixed seed gives the same keys and messages on each run, so a failure can be repeated.
    std::mt19937 random(20261225);
    auto bytes = [&](size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(random() & 0xff);
        return s;
    };
    for (size_t n = 0; n <= 300; n++) {
        // The lengths lie on both sides of the 64-byte block, beyond which HMAC hashes the key
        // first. The final n adds a key as long as the message.
        for (size_t key_len : {size_t{0}, size_t{1}, size_t{32}, size_t{55}, size_t{56}, size_t{63},
                               size_t{64}, size_t{65}, size_t{128}, n}) {
            std::string key = bytes(key_len);
            std::string message = bytes(n);
            Sha256Digest want = {};
            unsigned int len = 0;
            ASSERT_NE(HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                           reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                           want.data(), &len),
                      nullptr);
            ASSERT_EQ(len, kSha256Bytes);
            ASSERT_EQ(hex(hmac_sha256(key, message)), hex(want))
                << "key " << key_len << ", message " << n;
        }
        std::string message = bytes(n);
        Sha256Digest want = {};
        SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), want.data());
        ASSERT_EQ(hex(sha256(message)), hex(want)) << "message " << n;
    }
}

TEST(ConstantTime, EqualOnlyForTheSameBytes) {
    const std::string a = "046A1E5C661E245DD4ED178F";
    EXPECT_TRUE(equal_in_constant_time(a.data(), a.data(), a.size()));
    // With a length of 0 no byte is compared, so differing contents still count as equal.
    EXPECT_TRUE(equal_in_constant_time("", "x", 0));
    for (size_t i = 0; i < a.size(); i++) {
        std::string b = a;
        // Flipping one bit at each position in turn catches a comparison that skips a byte or
        // stops early.
        b[i] ^= 1;
        EXPECT_FALSE(equal_in_constant_time(a.data(), b.data(), a.size())) << i;
    }
}

}  // namespace
