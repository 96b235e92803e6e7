#pragma once
// OpenSSL's libcrypto, opened on first use (base/shared_library.hpp).
//
// The desktop does not link libcrypto. Of the symbols the dynamic loader
// bound before main, almost half were libcrypto's own, all of it ahead of
// the runtime's spawn, while the desktop hashes with it only when an update
// is staged or a bundle is checked before a move. Those tasks open it
// instead.

#include <openssl/evp.h>

#include "base/error.hpp"

namespace wynd::base {

// The functions of libcrypto the desktop calls, named without their prefix.
struct Crypto {
    decltype(&::EVP_MD_CTX_new) md_ctx_new;
    decltype(&::EVP_MD_CTX_free) md_ctx_free;
    decltype(&::EVP_DigestInit_ex) digest_init_ex;
    decltype(&::EVP_DigestUpdate) digest_update;
    decltype(&::EVP_DigestFinal_ex) digest_final_ex;
    decltype(&::EVP_sha256) sha256;
};

// The library, opened by the first call from any thread; later calls answer
// the same without waiting. Fails with one sentence carrying the loader's
// reason when the library, or one of the functions above, is missing. It
// stays open for the life of the process.
Result<const Crypto*> crypto();

}  // namespace wynd::base
