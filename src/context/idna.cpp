#include "context/idna.hpp"

#include <unicode/uidna.h>
#include <unicode/uvernum.h>

#include "base/ascii.hpp"
#include "base/shared_library.hpp"

namespace wynd::context {
namespace {

// ICU's functions carry its major version in their names (uidna_open_72).
#define WYND_IDNA_TEXT2(name) #name
#define WYND_IDNA_TEXT(name) WYND_IDNA_TEXT2(name)
#define WYND_IDNA_SONAME "libicuuc.so." WYND_IDNA_TEXT(U_ICU_VERSION_MAJOR_NUM)

// The errors the URL standard does not count: its CheckHyphens and
// VerifyDnsLength are false.
constexpr std::uint32_t IGNORED_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct Idna {
    decltype(&::uidna_nameToASCII_UTF8) to_ascii = nullptr;
    // Shared by every thread: ICU's UTS 46 object is immutable once made.
    UIDNA* uts46 = nullptr;
};

const Idna* idna() {
    static Idna made;
    static const Idna* loaded = []() -> const Idna* {
        auto library = base::SharedLibrary::open(WYND_IDNA_SONAME, "The Unicode library");
        if (!library) return nullptr;
        decltype(&::uidna_openUTS46) open = nullptr;
        library->find(WYND_IDNA_TEXT(uidna_openUTS46), open);
        library->find(WYND_IDNA_TEXT(uidna_nameToASCII_UTF8), made.to_ascii);
        if (!library->check()) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        made.uts46 = open(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                               UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
        if (U_FAILURE(status) || made.uts46 == nullptr) return nullptr;
        return &made;
    }();
    return loaded;
}

}  // namespace

bool needs_idna(std::string_view domain) {
    std::size_t label = 0;
    for (std::size_t i = 0; i < domain.size(); ++i) {
        if (static_cast<unsigned char>(domain[i]) >= 0x80) return true;
        if (i == label && domain.size() - i >= 4 && base::ascii_lower(std::string(domain.substr(i, 4))) == "xn--")
            return true;
        if (domain[i] == '.') label = i + 1;
    }
    return false;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    const Idna* icu = idna();
    if (icu == nullptr || domain.size() > 0x7fffffff / 4) return std::nullopt;
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t written =
        icu->to_ascii(icu->uts46, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                      static_cast<std::int32_t>(out.size()), &info, &status);
    if (U_FAILURE(status) || (info.errors & ~IGNORED_ERRORS) != 0 || written <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace wynd::context
