// Quick Look: the file list of a request, the three commands over the
// headless desktop's preview panel, and the controller the panel calls.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/quick_look/panel.hpp"
#include "app/quick_look/quick_look.hpp"
#include "backends/headless/headless.hpp"
#include "common/temp_dir.hpp"
#include "exchange/files/paths.hpp"
#include "exchange/files/preview.hpp"
#include "main/dispatch/raw_commands.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "shell/app.hpp"

namespace wynd::quick_look {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::string PAGE = "wynd-page://localhost/window.html";
const CssViewportRect RECT{10, 20, 100, 50, 1000, 800};

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "text of " << path.filename().string();
}

// Runs `body` as the user nobody in a forked child and answers its text
// (root passes every permission check).
std::optional<std::string> as_nobody(const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe(ends) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const std::string answer = body();
        if (::write(ends[1], answer.data(), answer.size()) != ssize_t(answer.size())) ::_exit(4);
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string answer;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(ends[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) answer.append(chunk, std::size_t(n));
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}

std::string describe(const Result<std::pair<std::vector<PreviewFile>, std::size_t>>& list) {
    if (!list) return "error: " + list.error();
    std::string out = "start " + std::to_string(list->second) + ":";
    for (const auto& file : list->first) out += " " + fs::path(file.path).filename().string() + (file.rect ? "*" : "");
    return out;
}

TEST(QuickLookPreview, BuildsTheFileListAndItsStart) {
    testing::TempDir dir("wynd-quick-look");
    const auto folder = fs::canonical(dir.path());
    for (const char* name : {"a.txt", "c.txt", "deep/only.txt"}) touch(folder / name);
    const std::string cwd = folder.string();
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::optional<std::uint64_t> index;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing selected", {}, 0, "error: Nothing selected."},
        {"index past the end selects the last", {"a.txt", "c.txt", "a.txt"}, 7, "start 0: a.txt c.txt a.txt*"},
        {"no index selects the first", {"c.txt", "a.txt"}, std::nullopt, "start 0: c.txt* a.txt"},
        {"a missing second entry, the first selected", {"a.txt", "gone.txt", "c.txt"}, 0, "start 0: a.txt* c.txt"},
        {"the missing entry selected: first file, no rectangle", {"a.txt", "gone.txt", "c.txt"}, 1,
         "start 0: a.txt c.txt"},
        {"the entry after the missing one", {"a.txt", "gone.txt", "c.txt"}, 2, "start 1: a.txt c.txt*"},
        {"a bare name found below the Folder", {"only.txt"}, 0, "start 0: only.txt*"},
        {"a bare name found nowhere is dropped", {"nowhere.txt", "a.txt"}, 1, "start 0: a.txt*"},
        {"escaping the Folder fails at once", {"a.txt", "../outside.txt"}, 0, "error: Path escapes the Folder."},
        {"nothing left", {"gone.txt"}, 0, "error: That file is no longer available."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(files::preview(cwd, c.entries, c.index, RECT)), c.expected) << c.what;
}

TEST(QuickLookPreview, AnUnsearchableSubfolderFailsTheWholeRequest) {
    testing::TempDir dir("wynd-quick-look");
    const auto folder = fs::canonical(dir.path());
    touch(folder / "a.txt");
    touch(folder / "locked" / "b.txt");
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((folder / "locked").c_str(), 0600), 0);
    auto answer = as_nobody([&] {
        auto resolution = files::resolve_within(folder.string(), "locked/b.txt");
        auto list = files::preview(folder.string(), {"a.txt", "locked/b.txt"}, 0, std::nullopt);
        return (resolution ? std::string("resolved") : resolution.error()) + "\n" + describe(list);
    });
    ::chmod((folder / "locked").c_str(), 0755);
    ASSERT_TRUE(answer);
    const auto split = answer->find('\n');
    const std::string resolution = answer->substr(0, split);
    EXPECT_NE(resolution, "resolved");
    EXPECT_EQ(answer->substr(split + 1), "error: " + resolution);
}

// A headless application with every command wired and the windows `window`
// and `main`, `main` listening to the panel's page event.
struct QuickLookApp {
    testing::TempDir dir{"wynd-quick-look"};
    fs::path folder = fs::canonical(dir.path());
    headless::HeadlessDesktop* desktop = nullptr;
    std::optional<shell::App> application;
    std::optional<shell::AppHandle> app;

    QuickLookApp() {
        EXPECT_TRUE(dispatch::register_all_commands());
        auto backend = std::make_unique<headless::HeadlessDesktop>();
        desktop = backend.get();
        auto binding = std::make_shared<AppBinding>();
        shell::Builder builder;
        builder.invoke_handler(commands(binding));
        auto built = builder.build(std::move(backend));
        if (!built) throw std::runtime_error(built.error());
        application.emplace(std::move(*built));
        app.emplace(application->handle());
        binding->bind(*app);
        for (auto [label, frame] : {std::pair{"window", shell::Frame{100, 50, 1000, 800}},
                                    std::pair{"main", shell::Frame{0, 0, 500, 400}}}) {
            shell::WindowConfig config;
            config.label = label;
            config.url = PAGE;
            config.visible = true;
            if (!app->create_window(config)) throw std::runtime_error("window");
            (void)desktop->set_window_frame(label, frame);
        }
        (void)desktop->invoke("main", "", "shell:event|listen", Json{{"event", std::string(panel::EVENT)}, {"handler", 1}});
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) touch(folder / name);
    }
    ~QuickLookApp() {
        desktop->post([] { panel::shutdown(); });
        desktop->turn_loop_for(std::chrono::milliseconds(5));
    }

    Json call(const std::string& command, Json args, const std::string& window = "window") {
        auto reply = desktop->invoke(window, PAGE, command, std::move(args), {}, std::chrono::seconds(30));
        if (!reply) return Json{{"no reply", reply.error()}};
        return Json{{reply->ok ? "ok" : "err", std::get<Json>(reply->body)}};
    }
    Json open(std::vector<std::string> entries, std::uint64_t index = 0, bool toggle = false,
              const std::string& window = "window") {
        return call("quick_look_open", Json{{"cwd", folder.string()},
                                            {"relativePaths", entries},
                                            {"index", index},
                                            {"rect", Json::array({10, 20, 100, 50, 1000, 800})},
                                            {"toggle", toggle}},
                    window);
    }
    headless::PreviewPanelState panel() const { return desktop->preview_panel().snapshot(); }
    // The page events `main` received since the last look.
    std::vector<Json> events() {
        desktop->turn_loop_for(std::chrono::milliseconds(10));
        std::vector<Json> out;
        for (const auto& entry : desktop->take_evaluations("main"))
            if (entry.value("event", "") == panel::EVENT) out.push_back(entry["payload"]);
        return out;
    }
    bool key(std::uint16_t code, std::uint64_t flags = 0, std::uint32_t type = platform::PanelEvent::KEY_DOWN) {
        bool handled = false;
        desktop->post([&] { handled = desktop->preview_panel().press_key({type, flags, code}); });
        desktop->turn_loop_for(std::chrono::milliseconds(5));
        return handled;
    }
};

TEST(QuickLookCommands, OpenToggleUpdateAndCloseActOnTheOnePanel) {
    QuickLookApp t;
    EXPECT_EQ(t.open({}), (Json{{"err", "Nothing selected."}}));
    EXPECT_FALSE(t.panel().exists) << "a refused request makes no panel";

    // Open: the panel shows the selected file and zooms from its rectangle
    // (in the window at 100, 50 of 1000 x 800 points, a viewport of 1000 x
    // 800 CSS pixels: one point each).
    EXPECT_EQ(t.open({"a.txt", "b.txt", "c.txt"}, 1), (Json{{"ok", true}}));
    auto shown = t.panel();
    EXPECT_TRUE(shown.visible);
    EXPECT_EQ(shown.count, 3);
    EXPECT_EQ(shown.index, 1);
    EXPECT_EQ(shown.title, "b.txt");
    EXPECT_EQ(shown.source_frame, (platform::PanelRect{110, 70, 100, 50}));

    // Update while shown refreshes in place; an update whose files do not
    // resolve closes the panel and fails with the resolution's sentence.
    EXPECT_EQ(t.call("quick_look_update", Json{{"cwd", t.folder.string()}, {"relativePaths", {"c.txt"}}}),
              (Json{{"ok", nullptr}}));
    EXPECT_EQ(t.panel().title, "c.txt");
    (void)t.events();
    EXPECT_EQ(t.call("quick_look_update", Json{{"cwd", t.folder.string()}, {"relativePaths", Json::array()}}),
              (Json{{"err", "Nothing selected."}}));
    EXPECT_FALSE(t.panel().visible);
    EXPECT_EQ(t.events(), (std::vector<Json>{Json{{"type", "close"}}}));

    // Hidden: update and close change nothing and answer null.
    EXPECT_EQ(t.call("quick_look_update", Json{{"cwd", t.folder.string()}, {"relativePaths", {"a.txt"}}}),
              (Json{{"ok", nullptr}}));
    EXPECT_FALSE(t.panel().visible);
    EXPECT_EQ(t.call("quick_look_close", Json::object()), (Json{{"ok", nullptr}}));

    // Toggle: shows when hidden; hides when shown without looking at the
    // paths (none given).
    EXPECT_EQ(t.open({"a.txt"}, 0, true), (Json{{"ok", true}}));
    EXPECT_TRUE(t.panel().visible);
    EXPECT_EQ(t.open({}, 0, true), (Json{{"ok", true}}));
    EXPECT_FALSE(t.panel().visible);
    EXPECT_EQ(t.events(), (std::vector<Json>{Json{{"type", "close"}}}));

    // Close while shown hides it.
    EXPECT_EQ(t.open({"a.txt"}), (Json{{"ok", true}}));
    EXPECT_EQ(t.call("quick_look_close", Json::object()), (Json{{"ok", nullptr}}));
    EXPECT_FALSE(t.panel().visible);
}

TEST(QuickLookCommands, OpenFocusesTheCallersWindowEvenWhenThePanelIsShown) {
    QuickLookApp t;
    EXPECT_EQ(t.open({"a.txt"}, 0, false, "window"), (Json{{"ok", true}}));
    ASSERT_TRUE(t.desktop->user_focus("window", false));
    // The panel is shown: the request refreshes it, and only the posted
    // focus brings the caller's window forward.
    EXPECT_EQ(t.open({"b.txt"}, 0, false, "main"), (Json{{"ok", true}}));
    EXPECT_TRUE(t.desktop->window("main")->focused);
    EXPECT_EQ(t.panel().title, "b.txt");
}

TEST(QuickLookCommands, ARejectedUpdateWhoseCloseFailsSaysSoOnStandardError) {
    QuickLookApp t;
    // A call from a web view that has gone: the close fails too.
    std::promise<shell::InvokeResponse> answered;
    shell::InvokeRequest request;
    request.command = "quick_look_update";
    request.payload = Json{{"cwd", t.folder.string()}, {"relativePaths", Json::array()}};
    request.window_label = request.webview_label = "gone";
    shell::Invoke invoke{std::move(request), shell::Responder("quick_look_update", [&](shell::InvokeResponse r) {
                             answered.set_value(std::move(r));
                         })};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(raw_commands(*t.app, invoke));
    auto future = answered.get_future();
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        t.desktop->turn_loop_for(std::chrono::milliseconds(5));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::get<Json>(future.get().body), "Nothing selected.");
    EXPECT_EQ(printed,
              "Wynd could not close Quick Look after a rejected update: Quick Look could not find the web view.\n");
}

// ---- the controller --------------------------------------------------------

TEST(QuickLookController, AnswersThePanelAsItsStateSays) {
    QuickLookApp t;
    auto& panel_facility = t.desktop->preview_panel();
    auto controller = panel::controller(*t.app);
    const auto a = (t.folder / "a.txt").string();
    const auto b = (t.folder / "b.txt").string();

    // Before any store the controller does not take the panel.
    EXPECT_FALSE(controller->accepts_preview_panel_control(&panel_facility));
    panel::store_files(*controller, "window", {{a, RECT}, {b, std::nullopt}}, 1);
    EXPECT_TRUE(controller->accepts_preview_panel_control(&panel_facility));
    EXPECT_EQ(controller->preview_item_at_index(&panel_facility, -1), nullptr);
    EXPECT_EQ(controller->preview_item_at_index(&panel_facility, 2), nullptr);
    ASSERT_NE(controller->preview_item_at_index(&panel_facility, 1), nullptr);

    // One stored rectangle serves every item; the window is at 100, 50.
    auto item_b = controller->preview_item_at_index(&panel_facility, 1);
    EXPECT_EQ(controller->source_frame_on_screen_for_preview_item(&panel_facility, item_b.get()),
              (platform::PanelRect{110, 70, 100, 50}));
    // A rectangle outside the web view zooms from nothing.
    panel::store_files(*controller, "window", {{a, CssViewportRect{2000, 0, 10, 10, 1000, 800}}}, 0);
    auto item_a = controller->preview_item_at_index(&panel_facility, 0);
    EXPECT_EQ(controller->source_frame_on_screen_for_preview_item(&panel_facility, item_a.get()),
              platform::PanelRect{});
    // No rectangle at all: nothing either; a file that is gone: no address.
    panel::store_files(*controller, "window", {{a, std::nullopt}, {b, std::nullopt}}, 0);
    item_a = controller->preview_item_at_index(&panel_facility, 0);
    EXPECT_EQ(controller->source_frame_on_screen_for_preview_item(&panel_facility, item_a.get()),
              platform::PanelRect{});
    fs::remove(t.folder / "b.txt");
    item_b = controller->preview_item_at_index(&panel_facility, 1);
    EXPECT_EQ(item_b->preview_item_url(), std::nullopt);
    EXPECT_EQ(item_b->preview_item_title(), "b.txt");
    EXPECT_EQ(controller->transition_image_for_preview_item(&panel_facility, item_b.get()), std::nullopt);
    ASSERT_TRUE(item_a->preview_item_url());
    EXPECT_EQ(*item_a->preview_item_url(), "file://" + a);

    // The end of control clears the flags and the items, keeps the index,
    // the rectangles and the web view, and tells `main` once.
    controller->begin_preview_panel_control(&panel_facility);
    controller->end_preview_panel_control(&panel_facility);
    auto state = controller->state();
    EXPECT_TRUE(state.items.empty());
    EXPECT_FALSE(state.pending);
    EXPECT_FALSE(state.controlling);
    EXPECT_EQ(state.webview, "window");
    EXPECT_FALSE(controller->accepts_preview_panel_control(&panel_facility));
    EXPECT_EQ(t.events(), (std::vector<Json>{Json{{"type", "close"}}}));
    controller->end_preview_panel_control(&panel_facility);
    EXPECT_TRUE(t.events().empty()) << "a second end with nothing set says nothing";
}

TEST(QuickLookController, KeysOfThePanel) {
    QuickLookApp t;
    ASSERT_EQ(t.open({"a.txt", "b.txt"}), (Json{{"ok", true}}));
    (void)t.events();
    struct Case {
        const char* what;
        std::uint16_t code;
        std::uint64_t flags;
        std::uint32_t type;
        bool handled;
        std::vector<Json> events;
    };
    const Case cases[] = {
        {"down", 125, 0, 10, true, {Json{{"type", "move"}, {"direction", "down"}}}},
        {"up with Caps Lock", 126, 0x10000, 10, true, {Json{{"type", "move"}, {"direction", "up"}}}},
        {"shift down", 125, 0x20000, 10, false, {}},
        {"down released", 125, 0, 11, false, {}},
        {"right, the panel's own", 124, 0, 10, true, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.key(c.code, c.flags, c.type), c.handled) << c.what;
        EXPECT_EQ(t.events(), c.events) << c.what;
    }
    EXPECT_EQ(t.panel().title, "b.txt") << "Right moved to the next item";
    EXPECT_TRUE(t.key(49));
    EXPECT_FALSE(t.panel().visible);
    EXPECT_EQ(t.events(), (std::vector<Json>{Json{{"type", "close"}}}));
}

TEST(QuickLookController, ShutdownHidesThePanelAndLeavesNoControllerToReach) {
    QuickLookApp t;
    // Off the main thread, and before any request, it does nothing and
    // makes no panel.
    std::thread([] { panel::shutdown(); }).join();
    t.desktop->post([] { panel::shutdown(); });
    t.desktop->turn_loop_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(t.panel().exists);

    ASSERT_EQ(t.open({"a.txt"}), (Json{{"ok", true}}));
    std::thread([] { panel::shutdown(); }).join();
    EXPECT_TRUE(t.panel().visible) << "off the main thread nothing happens";
    std::weak_ptr<panel::QuickLookController> released;
    t.desktop->post([&] {
        released = panel::current_controller();
        panel::shutdown();
        panel::shutdown();
    });
    t.desktop->turn_loop_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(t.panel().visible);
    EXPECT_TRUE(released.expired());
    // The window that served the request links nothing any more: showing
    // the panel there finds no controller, and keys reach none.
    t.desktop->post([&] { t.desktop->preview_panel().make_key_and_order_front(); });
    t.desktop->turn_loop_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(t.panel().controlled);
    EXPECT_FALSE(t.key(125));
    EXPECT_FALSE(t.desktop->preview_panel().linked("window"));
}

}  // namespace
}  // namespace wynd::quick_look
