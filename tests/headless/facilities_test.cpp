// The headless desktop's facilities as modules reach them, through the
// application handle: the workspace records what it is asked to open
// outside (and the control socket reports it), the OS-version facts answer
// the version the desktop holds. The control socket's operations, spread
// over the facilities' files, are all listed in the protocol comment.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/headless/control_protocol.hpp"
#include "backends/headless/headless.hpp"
#include "shell/app.hpp"

namespace wynd {
namespace {

struct HeadlessApp {
    std::optional<shell::App> app;
    std::optional<shell::AppHandle> handle;
    headless::HeadlessDesktop* desktop = nullptr;

    explicit HeadlessApp(std::unique_ptr<headless::HeadlessDesktop> made = std::make_unique<headless::HeadlessDesktop>()) {
        desktop = made.get();
        auto built = shell::Builder().build(std::move(made));
        if (!built) throw std::runtime_error(built.error());
        app.emplace(std::move(*built));
        handle.emplace(app->handle());
    }
};

TEST(HeadlessWorkspace, RecordsWhatTheApplicationOpensFromAnyThread) {
    HeadlessApp app;
    const shell::AppHandle handle = *app.handle;

    EXPECT_EQ(handle.workspace().open_outside("https://wynd.example/download"), true);
    std::thread other([handle] { EXPECT_EQ(handle.workspace().open_outside("file:///home/user/Projects%20A"), true); });
    other.join();

    const std::vector<std::string> expected{"https://wynd.example/download", "file:///home/user/Projects%20A"};
    EXPECT_EQ(app.desktop->workspace().opened_outside(), expected);
    EXPECT_EQ(headless::handle_control_line(*app.desktop, R"({"op":"opened_external"})"),
              R"({"ok":["https://wynd.example/download","file:///home/user/Projects%20A"]})");
}

// A worker thread that still holds the application handle keeps opening
// while the application ends under it: every open reaches the desktop, none
// touches a facility that is gone (the sanitizer build checks the latter).
TEST(HeadlessWorkspace, AWorkerOpensWhileTheApplicationEnds) {
    auto app = std::make_unique<HeadlessApp>();
    const shell::AppHandle handle = *app->handle;
    std::atomic<int> opened = 0;
    std::atomic<bool> stop = false;
    std::thread worker([handle, &opened, &stop] {
        auto open = [&] {
            auto answer = handle.workspace().open_outside("https://wynd.example/" + std::to_string(opened.load()));
            EXPECT_EQ(answer, true);
            ++opened;
        };
        while (!stop.load()) open();
        // Seen only once the App is gone.
        for (int i = 0; i < 100; ++i) open();
    });
    while (opened.load() < 100) std::this_thread::yield();
    app.reset();  // the App goes: its loop is shut down, queued tasks dropped
    stop = true;
    worker.join();
    auto& desktop = dynamic_cast<headless::HeadlessDesktop&>(handle.backend());
    EXPECT_EQ(desktop.workspace().opened_outside().size(), static_cast<std::size_t>(opened.load()));
}

TEST(HeadlessOsVersion, AnswersFromTheEnvironmentAtStartThenWhatATestSets) {
    struct Case {
        const char* text;  // WYND_HEADLESS_OS_VERSION; null: unset
        platform::OsVersion expected;
    } cases[] = {
        {nullptr, {15, 0, 0}},     {"14.6.1", {14, 6, 1}}, {"14", {14, 0, 0}},    {"13.7", {13, 7, 0}},
        {"26.1.0", {26, 1, 0}},    {"", {15, 0, 0}},       {"14.x", {15, 0, 0}},  {"14.6.1.2", {15, 0, 0}},
        {"14.", {15, 0, 0}},       {"-14", {15, 0, 0}},    {" 14", {15, 0, 0}},   {"14.6 ", {15, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        if (c.text) ::setenv("WYND_HEADLESS_OS_VERSION", c.text, 1);
        else ::unsetenv("WYND_HEADLESS_OS_VERSION");
        HeadlessApp app(headless::HeadlessDesktop::from_environment());
        EXPECT_EQ(app.handle->os_version().current(), c.expected);
    }
    ::unsetenv("WYND_HEADLESS_OS_VERSION");

    HeadlessApp app;
    EXPECT_EQ(app.handle->os_version().current(), (platform::OsVersion{15, 0, 0}));
    app.desktop->os_version().set({14, 6, 1});
    std::thread other([handle = *app.handle] { EXPECT_EQ(handle.os_version().current(), (platform::OsVersion{14, 6, 1})); });
    other.join();
}

// The names after `{"op":"` in the comment at the head of control_protocol.cpp.
std::set<std::string> documented_operations() {
    std::ifstream file(std::string(WYND_SOURCE_DIR) + "/src/backends/headless/control_protocol.cpp");
    std::string line, head;
    while (std::getline(file, line) && line.starts_with("//")) head += line + "\n";
    std::set<std::string> names;
    const std::regex op(R"re(\{"op":"([a-z_]+)")re");
    for (auto it = std::sregex_iterator(head.begin(), head.end(), op); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(HeadlessControl, EveryOperationIsServedAndListedInTheProtocolComment) {
    std::set<std::string> served;
    for (const auto& operation : headless::control::all_operations())
        EXPECT_TRUE(served.insert(std::string(operation.name)).second) << operation.name << " is served twice";
    EXPECT_EQ(documented_operations(), served);

    // The dispatcher finds each group's operations; an unknown one is named.
    headless::HeadlessDesktop desktop;
    EXPECT_EQ(headless::handle_control_line(desktop, R"({"op":"opened_external"})"), R"({"ok":[]})");
    EXPECT_EQ(headless::handle_control_line(desktop, R"({"op":"alerts"})"), R"({"ok":null})");
    EXPECT_EQ(headless::handle_control_line(desktop, R"({"op":"paste"})"), R"({"err":"The operation paste is not known."})");
}

}  // namespace
}  // namespace wynd
