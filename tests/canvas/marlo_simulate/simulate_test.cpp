// The developer simulation: the stub choice and its fallback to the
// environment, the Simulate submenu and its events, the state file, and the
// feature switch read through a registry reader the test hands in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "canvas/marlo_simulate/configure.hpp"
#include "canvas/marlo_simulate/menu.hpp"
#include "canvas/marlo_simulate/stub.hpp"
#include "common/headless_app.hpp"
#include "common/scoped_env.hpp"
#include "common/stderr_capture.hpp"
#include "common/temp_dir.hpp"
#include "context/release_channel/channels.hpp"
#include "context/release_channel/registry.hpp"
#include "platform/menus.hpp"

namespace wynd::marlo_simulate {
namespace {

using platform::MenuItemKind;
using wynd::testing::ScopedEnv;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Simulate : public ::testing::Test {
protected:
    void SetUp() override {
        harness.start_app();
        folder = *harness.app->folder(shell::Folder::data);
    }
    const shell::AppHandle& app() { return *harness.app; }
    void choose(const std::optional<std::string>& text) {
        std::filesystem::create_directories(folder);
        if (text) std::ofstream(folder / "marlo-stub", std::ios::binary | std::ios::trunc) << *text;
        else std::filesystem::remove(folder / "marlo-stub");
    }
    // The Simulate submenu built into a fresh Developer submenu.
    platform::MenuPtr developer(const release_channel::Channels& channels) {
        auto menu = app().facilities().menus.new_menu();
        EXPECT_TRUE(install(app(), *menu, channels));
        return menu;
    }

    testing::TempDir dir{"wynd-simulate"};
    ScopedEnv data{"XDG_DATA_HOME", dir.path().string()};
    ScopedEnv stub_env{"WYND_MARLO_STUB", std::nullopt};
    testing::HeadlessApp harness;
    std::filesystem::path folder;
    const release_channel::Channels on{release_channel::registry(), "dev"};
    const release_channel::Channels off{release_channel::registry(), "stable"};
};

TEST_F(Simulate, TheStubChoiceComesFromTheFileElseFromExactlyOneInTheEnvironment) {
    struct Case {
        std::optional<std::string> file;
        std::optional<std::string> env;
        bool on;
    } cases[] = {
        {std::nullopt, "1", true},       {std::nullopt, "11", false},    {std::nullopt, "true", false},
        {std::nullopt, std::nullopt, false}, {std::nullopt, "", false},  {" on \n", std::nullopt, true},
        {"on\r\n", std::nullopt, true},  {"ON", "1", false},             {"off", "1", false},
        {"", "1", false},                {"on", std::nullopt, true},     {"onx", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.file ? "file \"" + *c.file + "\"" : "no file") + (c.env ? ", env \"" + *c.env + "\"" : ""));
        choose(c.file);
        ScopedEnv env("WYND_MARLO_STUB", c.env);
        EXPECT_EQ(stub_on(app()), c.on);
        // The stub item shows the choice; the state items follow it, the
        // storage refusal is always enabled.
        auto menu = developer(on);
        ASSERT_EQ(menu->items().size(), 2u);
        EXPECT_EQ(menu->items()[0]->kind(), MenuItemKind::separator);
        const auto& entry = menu->items()[1];
        ASSERT_EQ(entry->kind(), MenuItemKind::submenu);
        EXPECT_EQ(entry->id(), "simulate");
        EXPECT_EQ(entry->title(), "Simulate");
        const auto& items = entry->submenu()->items();
        ASSERT_EQ(items.size(), 10u);
        EXPECT_EQ(items[0]->id(), "simulate:stub");
        EXPECT_EQ(items[0]->title(), "Use MARLO stub");
        EXPECT_EQ(items[0]->kind(), MenuItemKind::check);
        EXPECT_EQ(items[0]->checked(), c.on);
        EXPECT_EQ(items[1]->kind(), MenuItemKind::separator);
        for (std::size_t i = 0; i < STATES.size(); ++i) {
            const auto& item = items[2 + i];
            EXPECT_EQ(item->id(), "simulate:" + std::string(STATES[i].key));
            EXPECT_EQ(item->title(), STATES[i].label);
            EXPECT_EQ(item->kind(), MenuItemKind::check);
            EXPECT_FALSE(item->checked());
            EXPECT_EQ(item->enabled(), c.on || STATES[i].key == "storage-upload-refused") << item->id();
        }
        EXPECT_EQ(items[8]->kind(), MenuItemKind::separator);
        EXPECT_EQ(items[9]->id(), "simulate:normal");
        EXPECT_EQ(items[9]->title(), "Reset to normal");
        EXPECT_EQ(items[9]->kind(), MenuItemKind::item);
        EXPECT_TRUE(items[9]->enabled());
    }
    EXPECT_TRUE(developer(off)->items().empty()) << "no Simulate entry with the feature off";
}

TEST_F(Simulate, MenuEventsStoreTheStateAndCheckItsItemAlone) {
    auto bar = app().facilities().menus.menu_bar();
    ASSERT_TRUE(bar);
    auto menu = developer(on);
    ASSERT_TRUE(bar->append(platform::Menus::submenu("developer", "Developer", menu)));
    const auto& items = menu->items()[1]->submenu()->items();
    auto checked = [&] {
        std::vector<std::string> out;
        for (const auto& item : items)
            if (item->checked()) out.push_back(item->id());
        return out;
    };
    int restarts = 0;
    auto restart = [&](const shell::AppHandle&) { ++restarts; };
    struct Case {
        std::string id;
        bool taken;
        std::optional<std::string> state;  // the state file afterwards
        std::vector<std::string> checked;
    } cases[] = {
        {"simulate:credential-revoked", true, "credential-revoked", {"simulate:credential-revoked"}},
        {"simulate:storage-upload-refused", true, "storage-upload-refused", {"simulate:storage-upload-refused"}},
        {"simulate:bogus", false, "storage-upload-refused", {"simulate:storage-upload-refused"}},
        {"simulate:", false, "storage-upload-refused", {"simulate:storage-upload-refused"}},
        {"simulate:Normal", false, "storage-upload-refused", {"simulate:storage-upload-refused"}},
        {"view:reload", false, "storage-upload-refused", {"simulate:storage-upload-refused"}},
        {"simulate:normal", true, "normal", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(on_menu_event(app(), c.id, restart), c.taken);
        EXPECT_EQ(read_file(folder / "marlo-stub-state"), *c.state);
        EXPECT_EQ(checked(), c.checked);
    }
    EXPECT_EQ(restarts, 0);
    struct stat info {};
    ASSERT_EQ(::stat((folder / "marlo-stub-state").c_str(), &info), 0);
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

    // The stub item: the other choice is saved, then the application restarts.
    EXPECT_TRUE(on_menu_event(app(), "simulate:stub", restart));
    EXPECT_EQ(read_file(folder / "marlo-stub"), "on");
    EXPECT_TRUE(on_menu_event(app(), "simulate:stub", restart));
    EXPECT_EQ(read_file(folder / "marlo-stub"), "off");
    EXPECT_EQ(restarts, 2);
}

TEST_F(Simulate, AChoiceThatCannotBeSavedIsPrintedAndRestartsNothing) {
    std::vector<std::string> printed;
    int restarts = 0;
    {
        testing::StderrCapture capture;
        // A file where the data folder should be.
        std::filesystem::create_directories(folder.parent_path());
        std::ofstream(folder) << "not a folder";
        EXPECT_TRUE(on_menu_event(app(), "simulate:stub", [&](const shell::AppHandle&) { ++restarts; }));
        EXPECT_TRUE(on_menu_event(app(), "simulate:member-limit", [&](const shell::AppHandle&) { ++restarts; }));
        base::Environment env{{"WYND_MARLO_STUB", "1"}};
        configure(app(), env, on);
        printed = capture.lines();
    }
    EXPECT_EQ(restarts, 0);
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_TRUE(printed[0].starts_with("Wynd could not save the MARLO stub choice: ")) << printed[0];
    EXPECT_TRUE(printed[1].starts_with("Wynd could not save the simulated MARLO state: ")) << printed[1];
    EXPECT_TRUE(printed[2].starts_with("Wynd could not save the simulated MARLO state: ")) << printed[2];
    EXPECT_TRUE(printed[0].ends_with("\n"));
}

TEST_F(Simulate, ConfigureSetsTheRuntimesVariablesOnlyWithTheFeature) {
    struct Case {
        std::string name;
        const release_channel::Channels* channels;
        std::optional<std::string> choice;
        std::optional<std::string> stub;  // WYND_MARLO_STUB afterwards
        bool state;                       // WYND_MARLO_STUB_STATE set, file reset
    } cases[] = {
        {"feature off", &off, "on", std::nullopt, false},
        {"on, stub chosen", &on, "on", "1", true},
        {"on, stub off though inherited", &on, "off", std::nullopt, true},
        {"on, no choice, inherited 1", &on, std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        choose(c.choice);
        std::ofstream(folder / "marlo-stub-state") << "member-limit";
        base::Environment env{{"WYND_MARLO_STUB", "1"}, {"WYND_MARLO_STUB_STATE", "/elsewhere"}, {"KEEP", "x"}};
        configure(app(), env, *c.channels);
        EXPECT_EQ(env.contains("WYND_MARLO_STUB") ? std::optional(env["WYND_MARLO_STUB"]) : std::nullopt, c.stub);
        EXPECT_EQ(env.contains("WYND_MARLO_STUB_STATE"), c.state);
        if (c.state) {
            EXPECT_EQ(env["WYND_MARLO_STUB_STATE"], (folder / "marlo-stub-state").string());
        }
        EXPECT_EQ(read_file(folder / "marlo-stub-state"), c.state ? "normal" : "member-limit");
        EXPECT_EQ(env["KEEP"], "x");
    }
}

}  // namespace
}  // namespace wynd::marlo_simulate
