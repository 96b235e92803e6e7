#pragma once
// Another running copy of the application for tests: this test program, hard
// linked into `<dir>/<Name>.app/Contents/MacOS/<exe>` beside an Info.plist
// with the given bundle identifier, started so that it holds (or not) the
// lock file. Killed and reaped by pid when the test ends.

#include <filesystem>
#include <optional>
#include <string>

#include "base/process.hpp"

namespace wynd::testing {

std::filesystem::path make_fake_bundle(const std::filesystem::path& dir, const std::string& name,
                                       const std::string& identifier);

class FakeCopy {
public:
    // `lock_file` empty: hold no lock. `content`: what to write instead of the pid.
    FakeCopy(const std::filesystem::path& bundle, const std::filesystem::path& lock_file,
             std::optional<std::string> content = std::nullopt);
    ~FakeCopy();
    pid_t pid() const { return child_.pid(); }
    bool running();

private:
    base::Child child_;
};

}  // namespace wynd::testing
