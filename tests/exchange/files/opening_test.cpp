// Opening, revealing and the applications of Folder items, called as the
// dispatcher runs the commands, with the recording tool in place of the
// desktop's tools (the headless desktop hands it the macOS tool line) and
// the headless workspace's table of applications.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "dispatch/call.hpp"
#include "exchange/files/commands.hpp"
#include "exchange/files/support/files_app.hpp"

namespace wynd::testing {
namespace {

namespace fs = std::filesystem;

class OpeningItems : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::canonical(app_.dir.path()) / "Folder";
        write_file(folder_ / "a b.txt", "a");
        write_file(folder_ / "sub/deep.txt", "deep");
        fs::create_directories(app_.downloads());
    }

    // The tool's argument vectors since the last call, and the call's reply.
    std::string tool_lines() {
        std::string lines = read_file(log_);
        fs::remove(log_);
        return lines;
    }

    FilesApp app_;
    fs::path folder_;
    fs::path log_ = app_.dir.path() / "tool.log";
    ScopedEnv tool_{"WYND_OPENER_TOOL", WYND_RECORD_TOOL};
    ScopedEnv tool_log_{"WYND_RECORD_TOOL_LOG", log_.c_str()};
};

TEST_F(OpeningItems, EachCommandRunsItsToolAndAnswersItsOutcome) {
    const std::string F = folder_.string();
    const std::string item = F + "/a b.txt";
    const std::string home = app_.home().string();
    const std::string missing_tool = (app_.dir.path() / "no-such-tool").string();
    struct Case {
        const char* tool;   // "exit N", "missing" or "unset HOME"
        std::string command;
        Json args;
        std::string argv;   // the tool's line, "" when it must not run
        Json reply;
    };
    const Json at_item = {{"cwd", F}, {"relativePath", "a b.txt"}};
    const Case cases[] = {
        {"exit 0", "open_item", at_item, Json::array({"open", item}).dump(), {{"ok", nullptr}}},
        {"exit 1", "open_item", at_item, Json::array({"open", item}).dump(), {{"err", "Could not open " + item + "."}}},
        {"missing", "open_item", at_item, "",
         {{"err", "Could not open " + item + ": Could not start " + missing_tool + ": No such file or directory."}}},
        // Found by the fallback search: opened where it was found.
        {"exit 0", "open_item", {{"cwd", F}, {"relativePath", "deep.txt"}},
         Json::array({"open", F + "/sub/deep.txt"}).dump(), {{"ok", nullptr}}},
        {"exit 0", "open_item", {{"cwd", F}, {"relativePath", "../x"}}, "", {{"err", "Path escapes the Folder."}}},
        {"exit 0", "open_item_with", {{"cwd", F}, {"relativePath", "a b.txt"}, {"app", "/Applications/Pre view.app"}},
         Json::array({"open", "-a", "/Applications/Pre view.app", item}).dump(), {{"ok", nullptr}}},
        {"exit 1", "open_item_with", {{"cwd", F}, {"relativePath", "a b.txt"}, {"app", "Nothing"}},
         Json::array({"open", "-a", "Nothing", item}).dump(), {{"err", "Could not open " + item + " in Nothing."}}},
        {"missing", "open_item_with", {{"cwd", F}, {"relativePath", "a b.txt"}, {"app", "Preview"}}, "",
         {{"err", "Could not open " + item + " in Preview: Could not start " + missing_tool +
                      ": No such file or directory."}}},
        // Refused before any job: the item is not even resolved.
        {"exit 0", "open_item_with", {{"cwd", "/no/such/folder"}, {"relativePath", "x"}, {"app", ""}}, "",
         {{"err", "Not an app."}}},
        {"exit 0", "open_item_with", {{"cwd", F}, {"relativePath", "a b.txt"}, {"app", std::string("Pre\0view", 8)}}, "",
         {{"err", "Not an app."}}},
        {"exit 0", "reveal_item", at_item, Json::array({"open", "-R", item}).dump(), {{"ok", nullptr}}},
        {"exit 1", "reveal_item", at_item, Json::array({"open", "-R", item}).dump(),
         {{"err", "Could not reveal " + item + "."}}},
        {"missing", "reveal_item", at_item, "",
         {{"err", "Could not reveal " + item + ": Could not start " + missing_tool + ": No such file or directory."}}},
        // The Folder is opened, not selected in its parent.
        {"exit 0", "reveal_folder", {{"cwd", F + "/"}}, Json::array({"open", F}).dump(), {{"ok", nullptr}}},
        {"exit 1", "reveal_folder", {{"cwd", F}}, Json::array({"open", F}).dump(), {{"err", "Could not open " + F + "."}}},
        {"exit 0", "reveal_folder", {{"cwd", F + "/gone"}}, "",
         {{"err", "Could not resolve the Folder " + F + "/gone: No such file or directory (os error 2)"}}},
        {"exit 0", "reveal_path", {{"path", "~/Downloads"}}, Json::array({"open", "-R", home + "/Downloads"}).dump(),
         {{"ok", nullptr}}},
        {"exit 0", "reveal_path", {{"path", F + "/sub/../a b.txt"}}, Json::array({"open", "-R", item}).dump(),
         {{"ok", nullptr}}},
        {"exit 0", "reveal_path", {{"path", "Downloads"}}, "", {{"err", "Not a full path."}}},
        {"exit 0", "reveal_path", {{"path", "~/gone/../x"}}, "",
         {{"err", "Could not find ~/gone/../x: No such file or directory (os error 2)"}}},
        {"unset HOME", "reveal_path", {{"path", "~/Downloads"}}, "", {{"err", "Cannot locate the home folder."}}},
        {"unset HOME", "reveal_path", {{"path", F}}, Json::array({"open", "-R", F}).dump(), {{"ok", nullptr}}},
        // Arguments are the bridge's to refuse.
        {"exit 0", "file_apps", at_item, "", {{"err", "The command file_apps needs the argument bundleIds."}}},
        {"exit 0", "open_item", {{"cwd", F}}, "", {{"err", "The command open_item needs the argument relativePath."}}},
    };
    for (const auto& c : cases) {
        const std::string how = c.tool;
        ScopedEnv exit_code("WYND_RECORD_TOOL_EXIT", how == "exit 1" ? "1" : "0");
        std::optional<ScopedEnv> tool;
        if (how == "missing") tool.emplace("WYND_OPENER_TOOL", missing_tool.c_str());
        std::optional<ScopedEnv> no_home;
        if (how == "unset HOME") no_home.emplace("HOME", nullptr);
        const Json reply = app_.call(c.command, c.args);
        EXPECT_EQ(reply, c.reply) << c.command << " " << c.args.dump();
        EXPECT_EQ(tool_lines(), c.argv.empty() ? "" : c.argv + "\n") << c.command << " " << c.args.dump();
    }
}

TEST_F(OpeningItems, AJobThatEndsWithoutAResultIsAnsweredWithTheCommandsSentence) {
    auto promise = std::make_shared<std::promise<shell::InvokeResponse>>();
    auto answered = promise->get_future();
    shell::InvokeRequest request;
    request.command = "open_item";
    dispatch::Call call(app_.handle(), shell::Invoke{std::move(request),
                                                     shell::Responder("open_item", [promise](shell::InvokeResponse r) {
                                                         promise->set_value(std::move(r));
                                                     })});
    files::run_job(call, files::OPEN_FAILED, [](const shell::AppHandle&) -> Result<Json> {
        throw std::runtime_error("the disk went away");
    });
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto response = answered.get();
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(std::get<Json>(response.body), "Could not open that item.");
}

TEST_F(OpeningItems, ApplicationsComeFromTheWorkspaceDefaultFirstEachOnce) {
    const std::string F = folder_.string();
    write_file(folder_ / "pic.png", "png");
    write_file(folder_ / "plain.xyz", "");
    // A name that is not UTF-8 on disk: the search finds it by its shown
    // name, and its path cannot be asked about.
    write_file(folder_ / "raw/\xff.png", "");
    const std::string pic = F + "/pic.png";
    headless::HeadlessWorkspace::FileApps table;
    table.defaults[pic] = "/Applications/Preview.app";
    table.able[pic] = {"/Applications/My.Tool.app", "/Applications/Preview.app", "/Applications/My.Tool.app",
                       "/Applications/Bad\xff.app"};
    table.by_identifier = {{"com.apple.Preview", "/Applications/Preview.app"},
                           {"com.example.editor", "/Applications/Editor.app"},
                           {"com.example.nameless", "/"}};
    app_.desktop().workspace().set_file_apps(table);
    auto apps = [&](const std::string& relative, Json ids) {
        return app_.call("file_apps", {{"cwd", F}, {"relativePath", relative}, {"bundleIds", std::move(ids)}});
    };
    auto app = [](const char* name, const char* path, bool is_default) {
        return Json{{"name", name}, {"path", path}, {"default", is_default}};
    };
    EXPECT_EQ(apps("pic.png", {"com.example.editor", "com.apple.Preview", "com.unknown", "com.example.nameless"}),
              (Json{{"ok",
                     {app("Preview", "/Applications/Preview.app", true), app("My.Tool", "/Applications/My.Tool.app", false),
                      app("Bad\xEF\xBF\xBD", "/Applications/Bad\xEF\xBF\xBD.app", false),
                      app("Editor", "/Applications/Editor.app", false)}}}));
    // Members in the order name, path, default.
    EXPECT_EQ(apps("pic.png", Json::array())["ok"][0].dump(),
              R"({"name":"Preview","path":"/Applications/Preview.app","default":true})");
    EXPECT_EQ(apps("plain.xyz", Json::array()), (Json{{"ok", Json::array()}}));
    EXPECT_EQ(apps("plain.xyz", {"com.example.editor"}), (Json{{"ok", {app("Editor", "/Applications/Editor.app", false)}}}));
    EXPECT_EQ(apps("\xEF\xBF\xBD.png", {"com.example.editor"}), (Json{{"ok", nullptr}}));
    EXPECT_EQ(apps("missing.png", Json::array()),
              (Json{{"err", "Could not read missing.png: No such file or directory"}}));
    for (const Json& not_texts : {Json("com.apple.Preview"), Json(nullptr), Json{"com.apple.Preview", 1}})
        EXPECT_EQ(apps("pic.png", not_texts),
                  (Json{{"err", "The argument bundleIds of the command file_apps must be an array of texts."}}))
            << not_texts.dump();

    auto default_name = [&](const std::string& relative) {
        return app_.call("default_app", {{"cwd", F}, {"relativePath", relative}});
    };
    EXPECT_EQ(default_name("pic.png"), (Json{{"ok", "Preview"}}));
    EXPECT_EQ(default_name("plain.xyz"), (Json{{"ok", nullptr}}));
    EXPECT_EQ(default_name("\xEF\xBF\xBD.png"), (Json{{"ok", nullptr}}));
    // Nothing was opened to answer these.
    EXPECT_TRUE(app_.desktop().workspace().requests().empty());
}

}  // namespace
}  // namespace wynd::testing
