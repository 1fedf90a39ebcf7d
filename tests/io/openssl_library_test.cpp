/*
 * Loads libssl at run time and checks that the function pointers it hands out come from the
 * expected libraries and work, then that the two kinds of load failure are told apart by their
 * messages. libssl_open has to succeed before the table from libssl is used.
 */
#include "io/openssl_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// dladdr names the loaded file that contains an address. The empty result for an unknown address
// makes the callers' searches fail.
std::string object_of(const void* function) {
    Dl_info info = {};
    return dladdr(function, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

// libcrypto's error functions are found through libssl's dependency on it.
TEST(LibSsl, OpensWithLibcryptoBehindIt) {
    EXPECT_EQ(std::strchr(kLibSslName, '/'), nullptr) << "a soname, found by the loader";
    ASSERT_EQ(libssl_open(), "");
    const LibSsl& lib = libssl();
    EXPECT_NE(object_of(reinterpret_cast<const void*>(lib.SSL_new)).find("libssl"),
              std::string::npos);
    EXPECT_NE(object_of(reinterpret_cast<const void*>(lib.ERR_get_error)).find("libcrypto"),
              std::string::npos);
    lib.ERR_clear_error();
    EXPECT_EQ(lib.ERR_peek_error(), 0u);
    SSL_CTX* ctx = lib.SSL_CTX_new(lib.TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    lib.SSL_CTX_free(ctx);
}

TEST(LibSsl, WhatCannotBeOpenedIsNamedWithTheLoadersReason) {
    std::string missing;
    EXPECT_FALSE(libssl_load("libmenud-no-such-library.so.0", &missing));
    EXPECT_NE(missing.find("cannot open libmenud-no-such-library.so.0: "), std::string::npos)
        << missing;
    EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;
    std::string lacking;
    // This library does load, so the failure comes from the symbol look-up instead.
    EXPECT_FALSE(libssl_load("libc.so.6", &lacking));
    EXPECT_NE(lacking.find("libc.so.6 has no TLS_server_method"), std::string::npos) << lacking;
}

}  // namespace
