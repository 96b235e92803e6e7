// What the loader does before the desktop's own code runs: every library the
// executable names is mapped, relocated and initialised before main, so all
// of it comes before the runtime can be spawned. libcurl, and the TLS,
// Kerberos, LDAP and SSH libraries it names in turn, are opened on the first
// HTTP request instead (after the spawn), libtiff (with the seven libraries
// it names) and libpng on the first picture, libcrypto on the first hash of
// an update or a bundle, and libarchive (with libxml2, ICU, nettle and the
// compressors it names) on the first update installed; the executable must
// not name them, nor ICU.

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/support/bundle.hpp"

namespace wynd::testing {
namespace {

// The DT_NEEDED names of a 64-bit ELF file; the reason in `error` otherwise.
std::vector<std::string> needed_libraries(const std::filesystem::path& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    auto read_at = [&](std::uint64_t offset, void* out, std::size_t size) {
        file.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(file.read(static_cast<char*>(out), static_cast<std::streamsize>(size)));
    };
    Elf64_Ehdr header{};
    if (!read_at(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        error = "not a 64-bit ELF file";
        return {};
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    for (std::size_t i = 0; i < segments.size(); ++i)
        read_at(header.e_phoff + i * header.e_phentsize, &segments[i], sizeof(Elf64_Phdr));
    // Addresses in the dynamic section are virtual; their file offset comes
    // from the loaded segment that holds them.
    auto file_offset = [&](std::uint64_t address) -> std::int64_t {
        for (const auto& s : segments)
            if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz)
                return static_cast<std::int64_t>(address - s.p_vaddr + s.p_offset);
        return -1;
    };
    std::vector<Elf64_Dyn> entries;
    for (const auto& s : segments) {
        if (s.p_type != PT_DYNAMIC) continue;
        entries.resize(s.p_filesz / sizeof(Elf64_Dyn));
        read_at(s.p_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn));
    }
    std::uint64_t strings = 0;
    for (const auto& e : entries)
        if (e.d_tag == DT_STRTAB) strings = e.d_un.d_ptr;
    const std::int64_t base = file_offset(strings);
    if (entries.empty() || base < 0) {
        error = "no dynamic section";
        return {};
    }
    std::vector<std::string> names;
    for (const auto& e : entries) {
        if (e.d_tag == DT_NULL) break;
        if (e.d_tag != DT_NEEDED) continue;
        file.seekg(base + static_cast<std::int64_t>(e.d_un.d_val));
        std::string name;
        std::getline(file, name, '\0');
        names.push_back(name);
    }
    return names;
}

TEST(DesktopLoad, TheExecutableNamesNoLibraryThatOnlyLaterTasksNeed) {
    std::string error;
    const auto needed = needed_libraries(bundle_executable(), error);
    ASSERT_TRUE(error.empty()) << error;
    // The reader works: the C library is always named.
    ASSERT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
    for (const auto& name : needed) {
        for (const char* heavy : {"libcurl", "libssl", "libgnutls", "libldap", "libgssapi", "libssh", "libtiff", "libpng",
                                  "libjpeg", "libwebp", "libicu", "libcrypto", "libarchive", "libxml2", "libnettle"})
            EXPECT_FALSE(name.starts_with(heavy)) << name;
    }
}

}  // namespace
}  // namespace wynd::testing
