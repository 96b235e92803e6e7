// Folder items on the GTK desktop: revealing goes to the file manager over
// D-Bus (a fake org.freedesktop.FileManager1 on a private bus), opening
// hands a file to the handler of its type (a recording handler in the
// test's own XDG folders) and never runs it, the applications of a file
// are GIO's, and a finished download joins the recently-used list.

#include <gtest/gtest.h>
#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/display.hpp"
#include "exchange/files/downloads.hpp"
#include "exchange/files/support/files_app.hpp"
#include "gtk/support/fresh_process.hpp"
#include "gtk/support/gtk_app.hpp"
#include "gtk/support/private_bus.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* FILE_MANAGER_XML = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// org.freedesktop.FileManager1, recording the items it is asked to show;
// one made with `refusal` answers every call with that D-Bus error.
class FakeFileManager : public BusPeer {
public:
    explicit FakeFileManager(const std::string& address, std::string refusal = {})
        : BusPeer(address), refusal_(std::move(refusal)) {
        run([&] {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(FILE_MANAGER_XML, nullptr);
            static const GDBusInterfaceVTable vtable = {
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
                    auto* manager = static_cast<FakeFileManager*>(self);
                    if (std::string(method) == "ShowItems") {
                        GVariantIter* uris = nullptr;
                        const gchar* startup = nullptr;
                        g_variant_get(parameters, "(as&s)", &uris, &startup);
                        const gchar* uri = nullptr;
                        std::lock_guard lock(manager->mutex_);
                        std::vector<std::string> call;
                        while (g_variant_iter_next(uris, "&s", &uri)) call.push_back(uri);
                        manager->shown_.push_back(std::move(call));
                        g_variant_iter_free(uris);
                    }
                    if (!manager->refusal_.empty())
                        g_dbus_method_invocation_return_dbus_error(invocation, manager->refusal_.c_str(),
                                                                   "The items could not be shown.");
                    else g_dbus_method_invocation_return_value(invocation, nullptr);
                },
                nullptr,
                nullptr,
                {}};
            registration_ = g_dbus_connection_register_object(connection(), "/org/freedesktop/FileManager1",
                                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            owner_ = g_bus_own_name_on_connection(
                connection(), "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeFileManager*>(self)->owned_.set_value(); },
                nullptr, this, nullptr);
        });
        // Calls made from now on reach this file manager.
        owned_now_ = owned_.get_future().wait_for(patience) == std::future_status::ready;
    }
    ~FakeFileManager() override { stop(); }

    // Connected and the name's owner.
    bool serving() const { return connected() && owned_now_; }

    std::vector<std::vector<std::string>> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

protected:
    void before_stop() override {
        if (owner_) g_bus_unown_name(owner_);
        if (registration_) g_dbus_connection_unregister_object(connection(), registration_);
    }

private:
    const std::string refusal_;
    std::promise<void> owned_;
    bool owned_now_ = false;
    std::mutex mutex_;
    std::vector<std::vector<std::string>> shown_;
    guint registration_ = 0;
    guint owner_ = 0;
};

std::string file_uri(const fs::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

// Polls `done` for up to 20 s.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class GtkFolderItems : public ::testing::Test {
protected:
    void SetUp() override {
        WYND_SKIP_WITHOUT_DISPLAY();
        root_ = fs::canonical(dir_.path());
        folder_ = root_ / "Folder";
        fs::create_directories(folder_);
        fs::create_directories(root_ / "home/Downloads");
        if (auto wired = dispatch::register_all_commands(); !wired) FAIL() << wired.error();
    }

    TempDir dir_{"wynd-gtk-files"};
    fs::path root_;
    fs::path folder_;
};

TEST_F(GtkFolderItems, RevealingAsksTheFileManagerForTheCanonicalPath) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakeFileManager manager(bus.address());
    ASSERT_TRUE(manager.serving());
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    ScopedEnv home("HOME", (root_ / "home").c_str());
    write_file(folder_ / "a b/it's #1.txt", "x");
    fs::create_symlink("a b/it's #1.txt", folder_ / "link");
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        const auto handle = running.handle();
        EXPECT_EQ(call_command(handle, "reveal_item", {{"cwd", folder_.string()}, {"relativePath", "link"}}),
                  (Json{{"ok", nullptr}}));
        EXPECT_EQ(call_command(handle, "reveal_path", {{"path", "~/Downloads/../Downloads"}}), (Json{{"ok", nullptr}}));
    });
    ASSERT_TRUE(eventually([&] { return manager.shown().size() == 2; }));
    EXPECT_EQ(manager.shown()[0], std::vector<std::string>{file_uri(folder_ / "a b/it's #1.txt")});
    EXPECT_EQ(manager.shown()[1], std::vector<std::string>{file_uri(root_ / "home/Downloads")});
}

// A desktop whose file manager does not take the FileManager1 name: the
// item's folder opens with its default handler instead (the recording tool
// stands in for `gio`). A file manager that answers with an error is not
// bypassed: the reveal fails with its own sentence and nothing else opens.
TEST_F(GtkFolderItems, WithoutAFileManagerOnTheBusTheFolderOpensInstead) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    const fs::path log = root_ / "tool.log";
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    ScopedEnv home("HOME", (root_ / "home").c_str());
    ScopedEnv tool("WYND_OPENER_TOOL", WYND_RECORD_TOOL);
    ScopedEnv tool_log("WYND_RECORD_TOOL_LOG", log.c_str());
    write_file(folder_ / "a b/it's #1.txt", "x");
    fs::create_symlink("a b/it's #1.txt", folder_ / "link");
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    app.run([&](GtkApp& running) {
        const auto handle = running.handle();
        EXPECT_EQ(call_command(handle, "reveal_item", {{"cwd", folder_.string()}, {"relativePath", "link"}}),
                  (Json{{"ok", nullptr}}));
        EXPECT_EQ(call_command(handle, "reveal_path", {{"path", "~/Downloads"}}), (Json{{"ok", nullptr}}));

        FakeFileManager refusing(bus.address(), "org.example.FileManager.Error.Failed");
        ASSERT_TRUE(refusing.serving());
        const std::string item = (folder_ / "a b/it's #1.txt").string();
        EXPECT_EQ(call_command(handle, "reveal_item", {{"cwd", folder_.string()}, {"relativePath", "link"}}),
                  (Json{{"err", "Could not reveal " + item + "."}}));
        EXPECT_EQ(refusing.shown(), (std::vector<std::vector<std::string>>{{file_uri(item)}}));
    });
    EXPECT_EQ(read_file(log), "[\"gio\",\"open\",\"--\",\"" + (folder_ / "a b").string() + "\"]\n" +
                                  "[\"gio\",\"open\",\"--\",\"" + (root_ / "home").string() + "\"]\n");
}

// A script and a desktop launcher are files to open, not programs to run:
// both reach the handler registered for their types, and neither leaves
// the marker it would write if it ran. GLib reads the XDG folders once per
// process, so these tests need a process each.
class GtkOpening : public GtkFolderItems {
protected:
    void SetUp() override {
        GtkFolderItems::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const fs::path recorder = root_ / "recorder";
        std::ofstream(recorder) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                                << (root_ / "opened").string() << "'; done\n";
        fs::permissions(recorder, fs::perms::owner_all);
        fs::create_directories(root_ / "data/applications");
        std::ofstream(root_ / "data/applications/wynd-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Wynd recorder\nExec=" << recorder.string()
            << " %F\nMimeType=application/x-shellscript;application/x-desktop;\nNoDisplay=true\n";
        fs::create_directories(root_ / "config");
        std::ofstream(root_ / "config/mimeapps.list")
            << "[Default Applications]\napplication/x-shellscript=wynd-recorder.desktop\n"
               "application/x-desktop=wynd-recorder.desktop\n";
        std::ofstream(folder_ / "script.sh") << "#!/bin/sh\ntouch '" << (root_ / "script-ran").string() << "'\n";
        fs::permissions(folder_ / "script.sh", fs::perms::owner_all);
        std::ofstream(folder_ / "launcher.desktop") << "[Desktop Entry]\nType=Application\nName=Launcher\nExec=touch "
                                                    << (root_ / "launcher-ran").string() << "\n";
        fs::permissions(folder_ / "launcher.desktop", fs::perms::owner_all);
    }

    std::string opened() const { return read_file(root_ / "opened"); }

    ScopedEnv data_{"XDG_DATA_HOME", (fs::path(dir_.path()) / "data").c_str()};
    ScopedEnv config_{"XDG_CONFIG_HOME", (fs::path(dir_.path()) / "config").c_str()};
    ScopedEnv home_{"HOME", (fs::path(dir_.path()) / "home").c_str()};
};

TEST_F(GtkOpening, AScriptAndALauncherReachTheirHandlerAndNeverRun) {
    RUN_IN_A_FRESH_PROCESS();
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    const std::string script = (folder_ / "script.sh").string();
    const std::string launcher = (folder_ / "launcher.desktop").string();
    const std::string entry = (root_ / "data/applications/wynd-recorder.desktop").string();
    app.run([&](GtkApp& running) {
        const auto handle = running.handle();
        EXPECT_EQ(call_command(handle, "open_item", {{"cwd", folder_.string()}, {"relativePath", "script.sh"}}),
                  (Json{{"ok", nullptr}}));
        EXPECT_TRUE(eventually([&] { return opened() == script + "\n"; })) << opened();
        EXPECT_EQ(call_command(handle, "open_item", {{"cwd", folder_.string()}, {"relativePath", "launcher.desktop"}}),
                  (Json{{"ok", nullptr}}));
        EXPECT_TRUE(eventually([&] { return opened() == script + "\n" + launcher + "\n"; })) << opened();

        // GIO's applications: the entry's file and its Name.
        const Json apps =
            call_command(handle, "file_apps",
                         {{"cwd", folder_.string()}, {"relativePath", "script.sh"}, {"bundleIds", {"wynd-recorder"}}});
        ASSERT_TRUE(apps.contains("ok")) << apps.dump();
        ASSERT_FALSE(apps["ok"].empty()) << apps.dump();
        EXPECT_EQ(apps["ok"][0], (Json{{"name", "Wynd recorder"}, {"path", entry}, {"default", true}}));
        EXPECT_EQ(
            call_command(handle, "default_app", {{"cwd", folder_.string()}, {"relativePath", "launcher.desktop"}}),
            (Json{{"ok", "Wynd recorder"}}));

        // The listed entry's file opens the item through its desktop id.
        EXPECT_EQ(call_command(handle, "open_item_with",
                               {{"cwd", folder_.string()}, {"relativePath", "script.sh"}, {"app", entry}}),
                  (Json{{"ok", nullptr}}));
        EXPECT_TRUE(eventually([&] { return opened() == script + "\n" + launcher + "\n" + script + "\n"; }))
            << opened();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(root_ / "script-ran"));
    EXPECT_FALSE(fs::exists(root_ / "launcher-ran"));
}

TEST_F(GtkOpening, AFinishedDownloadJoinsTheRecentlyUsedList) {
    RUN_IN_A_FRESH_PROCESS();
    write_file(root_ / "home/Downloads/report.pdf", "pdf");
    GtkApp app({});
    ASSERT_TRUE(app.started()) << app.error();
    const fs::path list = root_ / "data/recently-used.xbel";
    app.run([&](GtkApp& running) {
        files::note_download(running.handle(), (root_ / "home/Downloads/report.pdf").string());
        EXPECT_TRUE(eventually([&] {
            return read_file(list).find(file_uri(root_ / "home/Downloads/report.pdf")) != std::string::npos;
        })) << read_file(list);
    });
}

}  // namespace
}  // namespace wynd::testing
