#include "exchange/files/lower_case.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uvernum.h>

#include <optional>

#include "base/shared_library.hpp"

namespace wynd::files {
namespace {

// ICU's functions carry its major version in their names
// (ucasemap_open_72): the header's macros give the names of the version
// built against.
#define WYND_ICU_TEXT2(name) #name
#define WYND_ICU_TEXT(name) WYND_ICU_TEXT2(name)
#define WYND_ICU_SONAME "libicuuc.so." WYND_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM)

struct CaseMapping {
    decltype(&::ucasemap_utf8ToLower) to_lower = nullptr;
    // Shared by every thread: the map is only read while mapping.
    UCaseMap* root = nullptr;
};

const Result<CaseMapping>& case_mapping() {
    static const Result<CaseMapping> loaded = []() -> Result<CaseMapping> {
        auto library = base::SharedLibrary::open(WYND_ICU_SONAME, "The Unicode library");
        if (!library) return base::fail(library.error());
        decltype(&::ucasemap_open) open = nullptr;
        CaseMapping mapping;
        library->find(WYND_ICU_TEXT(ucasemap_open), open);
        library->find(WYND_ICU_TEXT(ucasemap_utf8ToLower), mapping.to_lower);
        if (auto found = library->check(); !found) return base::fail(found.error());
        UErrorCode status = U_ZERO_ERROR;
        mapping.root = open("", 0, &status);
        if (U_FAILURE(status) || mapping.root == nullptr) return base::fail("The Unicode library has no case mapping.");
        return mapping;
    }();
    return loaded;
}

}  // namespace

Result<std::string> lower_case(std::string_view text) {
    const auto& mapping = case_mapping();
    if (!mapping) return base::fail(mapping.error());
    std::string out(text.size() + 16, '\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t written = mapping->to_lower(mapping->root, out.data(), static_cast<std::int32_t>(out.size()),
                                                       text.data(), static_cast<std::int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(written), '\0');
            continue;
        }
        if (U_FAILURE(status)) return base::fail("The Unicode library could not lower the case of a name.");
        out.resize(static_cast<std::size_t>(written));
        return out;
    }
}

}  // namespace wynd::files
