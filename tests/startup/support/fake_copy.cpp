#include "startup/support/fake_copy.hpp"

#include <csignal>
#include <fstream>
#include <unistd.h>

namespace wynd::testing {

std::filesystem::path make_fake_bundle(const std::filesystem::path& dir, const std::string& name,
                                       const std::string& identifier) {
    const auto bundle = dir / (name + ".app");
    std::filesystem::create_directories(bundle / "Contents/MacOS");
    const auto exe = bundle / "Contents/MacOS/wynd-desktop";
    std::error_code error;
    std::filesystem::create_hard_link("/proc/self/exe", exe, error);
    if (error) {
        const auto self = std::filesystem::read_symlink("/proc/self/exe");
        std::filesystem::create_hard_link(self, exe, error);
        if (error) std::filesystem::copy_file(self, exe);
    }
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>" << identifier << "</string>"
        << "<key>CFBundleExecutable</key><string>wynd-desktop</string></dict></plist>\n";
    return bundle;
}

FakeCopy::FakeCopy(const std::filesystem::path& bundle, const std::filesystem::path& lock_file,
                   std::optional<std::string> content) {
    base::SpawnOptions options;
    options.program = bundle / "Contents/MacOS/wynd-desktop";
    auto env = base::current_environment();
    env["WYND_TEST_LOCK_HOLDER"] = lock_file.string();
    if (content) env["WYND_TEST_LOCK_CONTENT"] = *content;
    options.env = env;
    options.stdout_mode = base::Stdio::pipe;
    auto child = base::spawn(options);
    if (!child) throw std::runtime_error(child.error());
    child_ = std::move(*child);
    char buffer[16] = {};
    // Wait for "ready": the lock is held from here on.
    if (::read(child_.stdout_pipe.get(), buffer, sizeof buffer) <= 0) throw std::runtime_error("fake copy failed");
}

bool FakeCopy::running() {
    auto status = child_.wait_for(std::chrono::milliseconds(0));
    return status && !status->has_value();
}

FakeCopy::~FakeCopy() {
    (void)child_.kill(SIGKILL);
    (void)child_.wait();
}

}  // namespace wynd::testing
