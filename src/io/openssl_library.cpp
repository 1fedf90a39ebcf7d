#include "io/openssl_library.h"

#include <dlfcn.h>
#include <openssl/macros.h>
#include <openssl/opensslv.h>

#include "io/strformat.h"

const char kLibSslName[] = "libssl.so." OPENSSL_MSTR(OPENSSL_SHLIB_VERSION);

namespace {

std::optional<LibSsl> opened;

// Resolves the symbol name of handle into slot; false when the library lacks it.
template <typename F>
bool bind(void* handle, F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    return slot != nullptr;
}

std::string loader_reason() {
    const char* why = dlerror();
    return why != nullptr ? why : "no reason given";
}

}  // namespace

std::optional<LibSsl> libssl_load(const char* soname, std::string* error) {
    // Bound now, the children that serve TLS connections write no pointer of the library
    // (each would be a page of their own); kept local, its names stay out of the server's.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        *error = strformat("TLS: cannot open %s: %s", soname, loader_reason().c_str());
        return std::nullopt;
    }
    LibSsl f = {};
    const char* missing = nullptr;
#define MENUD_BIND(name) \
    if (missing == nullptr && !bind(handle, f.name, #name)) missing = #name;
    MENUD_BIND(TLS_server_method)
    MENUD_BIND(SSL_CTX_new)
    MENUD_BIND(SSL_CTX_free)
    MENUD_BIND(SSL_CTX_ctrl)
    MENUD_BIND(SSL_CTX_clear_options)
    MENUD_BIND(SSL_CTX_set_session_id_context)
    MENUD_BIND(SSL_CTX_use_certificate_chain_file)
    MENUD_BIND(SSL_CTX_use_PrivateKey_file)
    MENUD_BIND(SSL_CTX_check_private_key)
    MENUD_BIND(SSL_new)
    MENUD_BIND(SSL_free)
    MENUD_BIND(SSL_set_fd)
    MENUD_BIND(SSL_accept)
    MENUD_BIND(SSL_read_ex)
    MENUD_BIND(SSL_write_ex)
    MENUD_BIND(SSL_shutdown)
    MENUD_BIND(SSL_get_error)
    MENUD_BIND(ERR_get_error)
    MENUD_BIND(ERR_peek_error)
    MENUD_BIND(ERR_clear_error)
    MENUD_BIND(ERR_error_string_n)
#undef MENUD_BIND
    if (missing != nullptr) {
        std::string reason = loader_reason();
        dlclose(handle);
        *error = strformat("TLS: %s has no %s: %s", soname, missing, reason.c_str());
        return std::nullopt;
    }
    return f;
}

std::string libssl_open() {
    if (opened) return "";
    std::string error;
    opened = libssl_load(kLibSslName, &error);
    return error;
}

const LibSsl& libssl() {
    return *opened;
}
