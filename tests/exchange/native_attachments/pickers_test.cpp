// Open panels, the save panel and the error alert on the headless desktop:
// the settings each command asks for, and what the answers become.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "exchange/attachments/pickers.hpp"
#include "exchange/export_log/export_log.hpp"
#include "exchange/native_attachments/support/attach_app.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

const std::string REMOTE_APP = "https://ui.example.com/app";

struct Call {
    std::string window;
    std::string url;
    std::string command;
    json args = json::object();
};

// Starts each call on a thread of its own, answers the dialogs they open in
// order with `answers` (one per dialog, null meaning cancel), and returns the
// replies; `panels` receives the dialogs as they were listed.
std::vector<shell::InvokeResponse> answered(AttachApp& app, const std::vector<Call>& calls,
                                            const std::vector<json>& answers, std::vector<json>* panels = nullptr) {
    std::vector<std::future<shell::InvokeResponse>> replies;
    for (const auto& call : calls) {
        replies.push_back(std::async(std::launch::async, [&app, call] {
            return app.invoke(call.window, call.url, call.command, call.args);
        }));
    }
    if (!answers.empty()) {
        EXPECT_TRUE(app.turn_until([&] { return app.desktop().panels().size() == answers.size(); }))
            << "dialogs on screen: " << app.desktop().panels().size();
        auto open = app.desktop().panels();
        for (std::size_t i = 0; i < open.size() && i < answers.size(); ++i) {
            if (panels) panels->push_back(json{{"kind", open[i].kind}, {"settings", open[i].settings}});
            EXPECT_TRUE(app.desktop().answer_panel(open[i].id, answers[i]));
        }
    }
    std::vector<shell::InvokeResponse> out;
    for (auto& reply : replies) {
        EXPECT_TRUE(app.turn_until([&] { return reply.wait_for(0s) == std::future_status::ready; }));
        out.push_back(reply.get());
    }
    return out;
}

TEST(Pickers, AnswerWithPathsReferencesOrNothing) {
    AttachApp app;
    TempDir dir;
    const std::string a = (dir / "a.pdf").string(), b = (dir / "b.png").string(), c = (dir / "c.txt").string();
    struct Case {
        std::string name;
        Call call;
        json answer;
        json panel;
        std::function<void(const shell::InvokeResponse&)> check;
    };
    auto equals = [](json expected) {
        return [expected](const shell::InvokeResponse& reply) {
            EXPECT_TRUE(reply.ok);
            EXPECT_EQ(body_of(reply), expected);
        };
    };
    const json files_panel = {{"kind", "open-files"}, {"settings", {{"title", "Attach files"}}}};
    const json folder_panel = {{"kind", "open-folder"}, {"settings", {{"title", "Choose Wynd folder"}}}};
    const std::vector<Case> cases = {
        {"pick_files cancelled", {"main", REMOTE_APP, "pick_files"}, nullptr, files_panel, equals(json::array())},
        {"pick_attachments cancelled", {"window", INDEX_PAGE, "pick_attachments"}, nullptr, files_panel,
         equals(json::array())},
        {"pick_folder cancelled", {"window", INDEX_PAGE, "pick_folder"}, nullptr, folder_panel, equals(nullptr)},
        {"pick_folder chosen", {"window", INDEX_PAGE, "pick_folder"}, json::array({{{"path", "/home/u/Wynd"}}}),
         folder_panel, equals("/home/u/Wynd")},
        {"pick_files: an invalid UTF-8 name and the URL rule", {"main", REMOTE_APP, "pick_files"},
         json::array({{{"path", "/d/n\xFF.txt"}},
                      {{"url", "https://example.com/x.txt"}},
                      {{"url", "file:///d/a%20b.txt"}},
                      {{"url", "file://localhost/d/c.txt"}},
                      {{"url", "file://server/d/e.txt"}},
                      {{"url", "mailto:someone@example.com"}}}),
         files_panel, equals(json::array({"/d/n\xEF\xBF\xBD.txt", "/d/a b.txt", "/d/c.txt"}))},
        {"pick_attachments: three files in order", {"window", INDEX_PAGE, "pick_attachments"},
         json::array({{{"path", a}}, {{"path", b}}, {{"path", c}}}), files_panel,
         [&](const shell::InvokeResponse& reply) {
             ASSERT_TRUE(reply.ok);
             const json list = body_of(reply);
             ASSERT_EQ(list.size(), 3u);
             std::vector<std::string> names;
             for (const auto& attachment : list) {
                 names.push_back(attachment["name"]);
                 EXPECT_FALSE(attachment.dump().find(dir.path().string()) != std::string::npos) << "no path reaches the page";
                 auto taken = app.references().take("window", attachment["reference"], base::default_clock().now());
                 ASSERT_TRUE(taken);
             }
             EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "b.png", "c.txt"}));
         }},
    };
    app.run([&](shell::AppHandle& handle) {
        ASSERT_TRUE(handle.create_window({.label = "window", .url = INDEX_PAGE}));
        ASSERT_TRUE(handle.create_window({.label = "main", .url = REMOTE_APP}));
        app.desktop().turn_loop_for(5ms);
        for (const auto& c : cases) {
            std::vector<json> panels;
            auto replies = answered(app, {c.call}, {c.answer}, &panels);
            EXPECT_EQ(panels, std::vector<json>{c.panel}) << c.name;
            c.check(replies.front());
        }

        // Two panels at once, answered in the other order.
        std::vector<std::future<shell::InvokeResponse>> two;
        for (int i = 0; i < 2; ++i)
            two.push_back(std::async(std::launch::async, [&] { return app.invoke("window", INDEX_PAGE, "pick_folder", json::object()); }));
        ASSERT_TRUE(app.turn_until([&] { return app.desktop().panels().size() == 2; }));
        auto open = app.desktop().panels();
        ASSERT_TRUE(app.desktop().answer_panel(open[1].id, json::array({{{"path", "/second"}}})));
        ASSERT_TRUE(app.desktop().answer_panel(open[0].id, json::array({{{"path", "/first"}}})));
        std::set<std::string> chosen;
        for (auto& reply : two) {
            ASSERT_TRUE(app.turn_until([&] { return reply.wait_for(0s) == std::future_status::ready; }));
            chosen.insert(body_of(reply.get()).get<std::string>());
        }
        EXPECT_EQ(chosen, (std::set<std::string>{"/first", "/second"}));

        // A page that has left the own pages gets the refusal and no panel.
        ASSERT_TRUE(app.desktop().page_navigated("window", "https://example.com/"));
        app.desktop().turn_loop_for(5ms);
        auto refused = answered(app, {{"window", INDEX_PAGE, "pick_attachments"}}, {});
        EXPECT_FALSE(refused.front().ok);
        EXPECT_EQ(body_of(refused.front()), "Only Wynd's own pages may use this bridge.");
        EXPECT_TRUE(app.desktop().panels().empty());
    });
}

TEST(LogExport, TheSavePanelAndTheErrorAlert) {
    AttachApp app;
    app.run([&](shell::AppHandle& handle) {
        ASSERT_TRUE(handle.create_window({.label = "window", .url = INDEX_PAGE}));
        app.desktop().turn_loop_for(5ms);
        const std::string downloads = handle.folder(shell::Folder::downloads)->string();
        const json save_panel = {{"kind", "save"},
                                 {"settings", {{"title", "Export log"}, {"name", "app-logs.tar.gz"}, {"folder", downloads}}}};
        const Call save{"window", INDEX_PAGE, "save_export_path", json{{"fileName", "app-logs.tar.gz"}}};
        struct Case {
            std::string name;
            json answer;
            json reply;
        };
        const std::vector<Case> cases = {
            {"kept", downloads + "/app-logs.tar.gz", downloads + "/app-logs.tar.gz"},
            {"typed diagnostics", "/tmp/x/diagnostics", "/tmp/x/diagnostics.tar.gz"},
            {"cancelled", nullptr, nullptr},
            {"not UTF-8", "/tmp/\xFF.tar", "/tmp/\xEF\xBF\xBD.tar.gz"},
        };
        for (const auto& c : cases) {
            std::vector<json> panels;
            auto reply = answered(app, {save}, {c.answer}, &panels);
            EXPECT_EQ(panels, std::vector<json>{save_panel}) << c.name;
            EXPECT_TRUE(reply.front().ok) << c.name;
            EXPECT_EQ(body_of(reply.front()), c.reply) << c.name;
        }

        for (const auto& [title, message] : std::vector<std::pair<std::string, std::string>>{{"Export failed", "Disk full."}, {"", ""}}) {
            std::vector<json> panels;
            auto reply = answered(app, {{"window", INDEX_PAGE, "show_error", json{{"title", title}, {"message", message}}}},
                                  {nullptr}, &panels);
            EXPECT_EQ(panels, std::vector<json>{json({{"kind", "message"},
                                                      {"settings", {{"title", title}, {"text", message}, {"error", true}}}})});
            EXPECT_TRUE(reply.front().ok);
            EXPECT_EQ(body_of(reply.front()), nullptr);
        }
    });
}

TEST(LogExport, ArchivePathsEndInTarGz) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"logs", "logs.tar.gz"},          {"logs.tar", "logs.tar.gz"},
        {"logs.gz", "logs.tar.gz"},       {"logs.tar.gz", "logs.tar.gz"},
        {"logs.TAR.GZ", "logs.TAR.GZ.tar.gz"}, {"logs.tgz", "logs.tgz.tar.gz"},
        {"logs.txt", "logs.txt.tar.gz"},  {".gz", ".tar.gz"},
        {"archive.tar.gz.tar", "archive.tar.gz.tar.gz"}, {"/a.b/c", "/a.b/c.tar.gz"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(export_log::archive_path(path), expected) << path;
}

}  // namespace
}  // namespace wynd::testing
