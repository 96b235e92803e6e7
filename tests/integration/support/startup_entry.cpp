// When this test program is started with WYND_STARTUP_ENTRY=1 it is the
// desktop itself: it runs the process entry with its own arguments and exits
// with its status. Whole-process start-up tests hard-link the program into a
// bundle beside the build's runtime, so they run the entry exactly as
// wynd-desktop does.
//
// WYND_TEST_VERIFICATION_KEY, when set, is the updater verification key the
// desktop uses in place of the build's (whose secret exists nowhere), so
// tests can sign update policies with a key pair of their own.
// WYND_TEST_POLICY_BASE, when set, is the origin the desktop fetches its
// update policy and feeds from, and WYND_TEST_CA_FILE the only authority its
// updater trusts, so tests can serve policies on loopback. Unset, the origin
// is a loopback address that refuses at once: a test desktop never reaches
// the real update service.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/offline_update_service.hpp"
#include "context/updater_settings.hpp"
#include "main/entry.hpp"
#include "shell/backend_registry.hpp"
#include "updates/updater/updates.hpp"

namespace {

struct StartupEntry {
    StartupEntry() {
        const char* wanted = std::getenv("WYND_STARTUP_ENTRY");
        if (wanted == nullptr || std::string(wanted) != "1") return;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (const char* key = std::getenv("WYND_TEST_VERIFICATION_KEY")) {
            wynd::context::set_verification_key_for_testing(std::string(key));
        }
        // Set here, not left to the program-wide default: this runs while
        // static objects are being built, possibly before that default.
        const char* base = std::getenv("WYND_TEST_POLICY_BASE");
        const char* authority = std::getenv("WYND_TEST_CA_FILE");
        wynd::updater::set_update_service_for_testing(
            std::string(base ? base : wynd::testing::kOfflineUpdateService),
            authority ? std::optional<std::filesystem::path>(authority) : std::nullopt);
        wynd::shell::register_built_in_backends();
        std::exit(wynd::main_entry(static_cast<int>(args.size()), argv.data()));
    }
} entry;

}  // namespace
