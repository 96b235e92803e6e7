#include "base/crypto.hpp"

#include "base/shared_library.hpp"

namespace wynd::base {
namespace {

// The soname of OpenSSL 3's libcrypto.
constexpr const char* kCryptoLibrary = "libcrypto.so.3";

Result<const Crypto*> open_crypto() {
    auto library = SharedLibrary::open(kCryptoLibrary, "The cryptography library");
    if (!library) return std::unexpected(library.error());
    auto* crypto = new Crypto{};  // never freed: the library stays open
    library->find("EVP_MD_CTX_new", crypto->md_ctx_new);
    library->find("EVP_MD_CTX_free", crypto->md_ctx_free);
    library->find("EVP_DigestInit_ex", crypto->digest_init_ex);
    library->find("EVP_DigestUpdate", crypto->digest_update);
    library->find("EVP_DigestFinal_ex", crypto->digest_final_ex);
    library->find("EVP_sha256", crypto->sha256);
    if (auto complete = library->check(); !complete) {
        delete crypto;
        return std::unexpected(complete.error());
    }
    return crypto;
}

}  // namespace

Result<const Crypto*> crypto() {
    // Never destroyed: a thread may still hash while statics are being
    // destroyed at exit.
    static const auto* opened = new Result<const Crypto*>(open_crypto());
    return *opened;
}

}  // namespace wynd::base
