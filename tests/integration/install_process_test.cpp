// An update installed by the whole desktop process: the release feed, the
// policy and the archive served on loopback over HTTPS, the archive packed
// with tar and signed with minisign at test time. The page asks for the
// offer and installs it; the desktop stops its runtime, replaces its own
// bundle and relaunches it, which starts the new bundle's executable (here a
// recording script) from the same path.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/base64.hpp"
#include "common/https_feed.hpp"
#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/bundle.hpp"
#include "integration/support/startup_desktop.hpp"

namespace wynd::testing {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

int run_tool(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstallProcess, TheDesktopReplacesItsBundleAndRelaunchesTheNewOne) {
    HttpsFeed feed;
    MinisignPair keys;
    TempDir dir("wynd-install-process");
    const auto bundle = make_entry_bundle(dir.path() / "apps");
    const auto relaunched = dir.path() / "relaunched.txt";

    // The new version: its executable records how it was started.
    const auto next = dir.path() / "next" / "Wynd.app";
    fs::create_directories(next / "Contents/MacOS");
    fs::copy_file(bundle_dir() / "Contents/Info.plist", next / "Contents/Info.plist");
    fs::copy_file(bundle_dir() / "Contents/MacOS/wynd-open", next / "Contents/MacOS/wynd-open");
    std::ofstream(next / "Contents/MacOS/wynd-desktop")
        << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << relaunched.string() << "'\n";
    fs::permissions(next / "Contents/MacOS/wynd-desktop", fs::perms(0755));
    const auto packed = dir.path() / "Wynd.app.tar.gz";
    ASSERT_EQ(run_tool({"tar", "-czf", packed.string(), "-C", next.parent_path().string(), "Wynd.app"}), 0);
    const auto bytes = read_whole_file(packed);

    feed.serve("/v1/stable/policy.json",
               keys.envelope(R"({"schemaVersion":1,"channel":"stable","revision":3,"minimumVersion":"0.0.1"})"));
    feed.serve("/downloads/Wynd.app.tar.gz", bytes);
    feed.serve("/v1/stable/latest.json",
               json{{"version", "0.2.0"},
                    {"url", feed.url("/downloads/Wynd.app.tar.gz")},
                    {"signature", base::base64_encode(keys.sign(bytes, false,
                                                                "timestamp:1\tfile:Wynd.app.tar.gz\tversion:0.2.0"))}}
                   .dump());

    StartupDesktop desktop(dir.path(), bundle, "desktop",
                           {{"WYND_TEST_VERIFICATION_KEY", keys.settings_key()},
                            {"WYND_TEST_POLICY_BASE", "https://localhost:" + std::to_string(feed.port())},
                            {"WYND_TEST_CA_FILE", feed.ca_file().string()}});
    ASSERT_TRUE(desktop.connect()) << desktop.log();
    // A runtime still starting cannot be stopped for the installation yet.
    ASSERT_TRUE(desktop.log_has("[wynd:boot] sidecar_ready", 60s)) << desktop.log();
    const auto offer = desktop.invoke("window", "check_update");
    ASSERT_EQ(offer["ok"]["version"], "0.2.0") << offer.dump() << "\n" << desktop.log();

    ASSERT_TRUE(desktop.send({{"op", "invoke"},
                              {"window", "window"},
                              {"url", "wynd-page://localhost/window.html"},
                              {"command", "install_update"},
                              {"args", {{"version", "0.2.0"}, {"onProgress", "__WYND_CHANNEL__:1"}}}}));
    auto ended = desktop.process().wait(60s);
    ASSERT_TRUE(ended) << "still running; log:\n" << desktop.log();
    EXPECT_TRUE(ended->exited_with(0)) << *ended << "\n" << desktop.log();
    EXPECT_NE(desktop.record().find(R"({"type":"shutdown","ackStopping":true})"), std::string::npos)
        << desktop.record();
    EXPECT_EQ(desktop.log().find("ended unexpectedly"), std::string::npos) << "the installation stopped the runtime";

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(relaunched) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(read_whole_file(relaunched),
              (bundle / "Contents/MacOS/wynd-desktop").string() + "\n--relaunch-activate\n")
        << desktop.log();
    // The old tree is gone; only the new bundle is left in the folder.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(bundle.parent_path())) names.push_back(item.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"Wynd.app"});
    EXPECT_FALSE(fs::exists(bundle / "Contents/MacOS/wynd-node"));
    EXPECT_TRUE(desktop.log_has("install complete version=0.2.0; restarting to verify actual version", 1s))
        << desktop.log();
}

}  // namespace
}  // namespace wynd::testing
