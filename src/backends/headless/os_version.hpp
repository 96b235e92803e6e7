#pragma once
// The headless desktop's OS-version facts: it answers the version it holds,
// 15.0 unless the process was started with WYND_HEADLESS_OS_VERSION
// ("14.6.1", read by HeadlessDesktop::from_environment) or a test sets
// another, so the version gate can be run without the system it refuses.

#include <mutex>
#include <optional>
#include <string_view>

#include "platform/os_version.hpp"

namespace wynd::headless {

class HeadlessOsVersion final : public platform::OsVersionFacts {
public:
    explicit HeadlessOsVersion(platform::OsVersion version = {15, 0, 0});

    // Any thread.
    platform::OsVersion current() const override;
    // Changes the answer from now on. Any thread.
    void set(platform::OsVersion version);

    // Reads "major[.minor[.patch]]"; none for anything else.
    static std::optional<platform::OsVersion> parse(std::string_view text);

private:
    mutable std::mutex mutex_;
    platform::OsVersion version_;
};

}  // namespace wynd::headless
