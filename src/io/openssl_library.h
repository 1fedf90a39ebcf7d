// OpenSSL's libssl, opened while the server starts and only when it is to speak TLS: a
// listener without TLS maps neither libssl nor libcrypto, so every fork has their relocated
// data fewer to copy. The headers give the types; the functions come from a table filled by
// dlsym (libcrypto's ERR_* through libssl's own dependency on it). A macro of the headers
// (SSL_CTX_set_mode and its kin) is spelt out as the SSL_CTX_ctrl call it stands for.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <optional>
#include <string>

struct LibSsl {
    decltype(&::TLS_server_method) TLS_server_method;
    decltype(&::SSL_CTX_new) SSL_CTX_new;
    decltype(&::SSL_CTX_free) SSL_CTX_free;
    decltype(&::SSL_CTX_ctrl) SSL_CTX_ctrl;
    decltype(&::SSL_CTX_clear_options) SSL_CTX_clear_options;
    decltype(&::SSL_CTX_set_session_id_context) SSL_CTX_set_session_id_context;
    decltype(&::SSL_CTX_use_certificate_chain_file) SSL_CTX_use_certificate_chain_file;
    decltype(&::SSL_CTX_use_PrivateKey_file) SSL_CTX_use_PrivateKey_file;
    decltype(&::SSL_CTX_check_private_key) SSL_CTX_check_private_key;
    decltype(&::SSL_new) SSL_new;
    decltype(&::SSL_free) SSL_free;
    decltype(&::SSL_set_fd) SSL_set_fd;
    decltype(&::SSL_accept) SSL_accept;
    decltype(&::SSL_read_ex) SSL_read_ex;
    decltype(&::SSL_write_ex) SSL_write_ex;
    decltype(&::SSL_shutdown) SSL_shutdown;
    decltype(&::SSL_get_error) SSL_get_error;
    decltype(&::ERR_get_error) ERR_get_error;
    decltype(&::ERR_peek_error) ERR_peek_error;
    decltype(&::ERR_clear_error) ERR_clear_error;
    decltype(&::ERR_error_string_n) ERR_error_string_n;
};

// The shared object opened: libssl by the soname of the headers the server was built with.
extern const char kLibSslName[];

// Opens the shared object soname with every function bound now: the table, or none with what
// went wrong in *error, naming the library and the loader's reason.
[[nodiscard]] std::optional<LibSsl> libssl_load(const char* soname, std::string* error);
// Opens libssl for the process, before any chroot (once; later calls return at once): "" when
// done, else what went wrong.
[[nodiscard]] std::string libssl_open();
// The functions; only after libssl_open succeeded.
const LibSsl& libssl();
