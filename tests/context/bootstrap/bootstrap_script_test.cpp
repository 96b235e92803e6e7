// The page bootstrap script as the desktop composes it, run by Node against a
// fake shell page interface and real loopback servers (bootstrap_harness.mjs).

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "context/bootstrap/pieces.hpp"
#include "interface/skin/startup_prefix.hpp"
#include "main/bootstrap/shared_bootstrap.hpp"
#include "shell/page_api.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/updater/bootstrap.hpp"
#include "updates/updater/scripts.hpp"
#include "updates/updater/updates.hpp"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const wynd::ConnectionAudience kAudience{"wynd-page", std::nullopt, "https://ud.zoded.app"};

// Runs a harness under Node and checks its report: one JSON line per case.
void run_harness(const std::string& harness, const std::vector<fs::path>& arguments, int at_least) {
    std::string command = "node " + (fs::path(WYND_SOURCE_DIR) / "tests/context/bootstrap" / harness).string();
    for (const auto& argument : arguments) command += " " + argument.string();
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    int status = pclose(pipe);

    int cases = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        auto record = json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.contains("case")) {
            ADD_FAILURE() << "node said: " << line;
            continue;
        }
        ++cases;
        EXPECT_TRUE(record["ok"].get<bool>()) << record["case"].get<std::string>() << ": "
                                             << record["detail"].get<std::string>();
    }
    EXPECT_GE(cases, at_least) << output;
    EXPECT_EQ(status, 0) << output;
}

}  // namespace

TEST(BootstrapPieces, AreTheScriptFilesByteForByte) {
    using Lookup = std::string_view (*)(std::string_view);
    const std::pair<const char*, Lookup> folders[] = {{"src/context/bootstrap/js", wynd::bootstrap::piece},
                                                      {"src/updates/updater/js", wynd::updater::script}};
    for (const auto& [relative, lookup] : folders) {
        fs::path folder = fs::path(WYND_SOURCE_DIR) / relative;
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() != ".js") continue;
            ++count;
            EXPECT_EQ(lookup(entry.path().stem().string()), read(entry.path())) << entry.path();
        }
        EXPECT_GT(count, 0) << relative;
    }
}

// The updater's page bridges for release, development and update-less
// builds, and the experimental interface's bridge, run by Node against a fake
// command wrapper, event API and page channel (desktop_bridge_harness.mjs).
TEST(DesktopBridge, PassesEveryCaseUnderNode) {
    wynd::testing::TempDir dir{"wynd-bootstrap"};
    auto environment = [](nlohmann::ordered_json registry, std::string build_channel) {
        wynd::updater::Environment environment;
        environment.registry = std::make_shared<const nlohmann::ordered_json>(std::move(registry));
        environment.build_channel = std::move(build_channel);
        environment.running_version = "0.1.8";
        return environment;
    };
    const nlohmann::ordered_json updates = {{"updates", {{"endpoint", "https://updates.example/latest.json"}}}};
    const auto release = environment({{"channels", {{"stable", updates}, {"beta", updates}}}}, "stable");
    const auto development = environment({{"channels", {{"dev", updates}}}}, "dev");
    const auto no_updates = environment({{"channels", {{"stable", nlohmann::ordered_json::object()}}}}, "stable");
    // Quotes, a backslash, a line break and a line separator: the version
    // reaches the page as the very text, whatever it holds.
    const std::string version = "0.1.8-\"x\"\\y</script>\n\u2028";

    write(dir.path() / "release.js", wynd::updater::bootstrap(version, release));
    write(dir.path() / "development.js", wynd::updater::bootstrap(version, development));
    write(dir.path() / "no_updates.js", wynd::updater::bootstrap(version, no_updates));
    write(dir.path() / "experimental.js", wynd::updater::experimental_bridge(release));
    write(dir.path() / "experimental_no_updates.js", wynd::updater::experimental_bridge(no_updates));
    nlohmann::ordered_json expect = {
        {"version", version},
        {"release", (dir.path() / "release.js").string()},
        {"development", (dir.path() / "development.js").string()},
        {"noUpdates", (dir.path() / "no_updates.js").string()},
        {"experimental", (dir.path() / "experimental.js").string()},
        {"experimentalNoUpdates", (dir.path() / "experimental_no_updates.js").string()},
    };
    write(dir.path() / "expect.json", expect.dump());
    run_harness("desktop_bridge_harness.mjs", {dir.path() / "expect.json"}, 11);
}

TEST(BootstrapScript, PassesEveryCaseUnderNode) {
    wynd::testing::TempDir dir{"wynd-bootstrap"};
    wynd::RuntimeConnection connection{"http://127.0.0.1:4517", std::string(43, 'k')};
    json migration = {{"pending", false}};
    auto prefix = wynd::connection_prefix(connection, migration, kAudience);
    ASSERT_TRUE(prefix) << prefix.error();
    auto error_prefix = wynd::startup_error_prefix("Wynd's runtime stopped while starting. Its log is at \"/tmp/x\".");
    ASSERT_TRUE(error_prefix) << error_prefix.error();

    wynd::BootstrapInputs main{*prefix, wynd::updater::bootstrap("0.1.8"), false, true, false};
    wynd::BootstrapInputs variant{*error_prefix, wynd::updater::bootstrap("0.1.8"), true, false, true};
    write(dir.path() / "main.js", wynd::compose_bootstrap(main));
    write(dir.path() / "variant.js", wynd::compose_bootstrap(variant));
    nlohmann::ordered_json expect = {
        {"main", (dir.path() / "main.js").string()},
        {"variant", (dir.path() / "variant.js").string()},
        {"connection", nlohmann::ordered_json{{"url", connection.url}, {"token", connection.token}}},
        {"migration", migration},
        {"startupError", "Wynd's runtime stopped while starting. Its log is at \"/tmp/x\"."},
        {"remoteOrigin", *kAudience.remote_origin},
        {"nativeGlass", false},
    };
    write(dir.path() / "expect.json", expect.dump());

    run_harness("bootstrap_harness.mjs", {dir.path() / "expect.json"}, 30);
}

// The same script behind the shell's own page interface, whose transport
// answers like the desktop (queued channel messages, Base64 raw bytes).
TEST(BootstrapScript, WorksOverTheShellsPageInterface) {
    wynd::testing::TempDir dir{"wynd-bootstrap"};
    auto prefix = wynd::connection_prefix({"http://127.0.0.1:4517", std::string(43, 'k')}, nullptr, kAudience);
    ASSERT_TRUE(prefix);
    write(dir.path() / "shell.js", std::string(wynd::shell::page_api_script()));
    write(dir.path() / "bootstrap.js",
          wynd::compose_bootstrap({*prefix, wynd::updater::bootstrap("0.1.8"), true, false, false}));
    run_harness("real_shell_harness.mjs", {dir.path() / "shell.js", dir.path() / "bootstrap.js"}, 4);
}

// The recovery window's script, run by Node against a fake shell page
// interface (recovery_bridge_harness.mjs).
TEST(RecoveryBridge, PassesEveryCaseUnderNode) {
    wynd::testing::TempDir dir{"wynd-bootstrap"};
    write(dir.path() / "recovery.js", wynd::update_enforcement::recovery_script());
    run_harness("recovery_bridge_harness.mjs", {dir.path() / "recovery.js"}, 5);
}
