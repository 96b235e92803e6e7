// When this test program is started with WYND_STARTUP_ENTRY=1 it is the
// desktop itself: it runs the process entry with its own arguments and exits
// with its status. Whole-process start-up tests hard-link the program into a
// bundle beside the build's runtime, so they run the entry exactly as
// wynd-desktop does.
//
// With WYND_TEST_POLICY_VERIFIER=1 the cached update policy is verified by a
// stand-in for the signature check: a cache holding "blocks" is a verified
// policy whose minimum is above this version, "admits" one that lets it run,
// anything else is refused.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "main/entry.hpp"
#include "shell/backend_registry.hpp"
#include "update_enforcement/services.hpp"

namespace {

wynd::Result<wynd::update_policy::Policy> verify_for_test(std::string_view bytes) {
    if (bytes == "blocks") return wynd::update_policy::Policy{true};
    if (bytes == "admits") return wynd::update_policy::Policy{false};
    return wynd::base::fail("the policy's signature does not match");
}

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
        if (const char* verifier = std::getenv("WYND_TEST_POLICY_VERIFIER"); verifier && std::string(verifier) == "1") {
            wynd::update_policy::set_verifier_for_testing(verify_for_test);
        }
        wynd::shell::register_built_in_backends();
        std::exit(wynd::main_entry(static_cast<int>(args.size()), argv.data()));
    }
} entry;

}  // namespace
