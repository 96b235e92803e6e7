// The executor's task pool, one worker per core, runs every page's
// asynchronous commands. Commands that wait for a notification service, a
// system prompt or the file system must not hold its workers: with a
// service that never answers, as many posts in flight as the pool has
// workers, and a Screen Recording request waiting on its prompt, a page's
// fetch still answers at once and every worker is free; so with an
// annotation's screenshot waiting for its picture and reads of the
// acknowledgements waiting on a file that gives nothing yet. Whole bridge:
// the dispatcher, the headless desktop, the runtime stand-in serving the
// fetch.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/exec/executor.hpp"
#include "common/patience.hpp"
#include "common/scoped_env.hpp"
#include "common/temp_dir.hpp"
#include "common/uri_component.hpp"
#include "exchange/native_attachments/pictures.hpp"
#include "integration/support/permission_app.hpp"
#include "interface/acknowledgements/acknowledgements.hpp"
#include "interface/links/links.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/preference.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/displays/macos.hpp"
#include "permissions/notifications/center.hpp"
#include "permissions/notifications/experimental_ui.hpp"
#include "permissions/notifications/notifications.hpp"
#include "runtime/runtime_proxy/fetch.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/channel.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using Json = shell::Json;

const std::string REMOTE_ORIGIN = "https://ud.zoded.app";
const std::string REMOTE_PAGE = REMOTE_ORIGIN + "/";
const std::string OVERLAY_PAGE = "wynd-page://localhost/overlay.html";

// The bridge's framing of a notification: its JSON's length as 4 big-endian
// bytes, then the JSON.
shell::Bytes framed(const std::string& json) {
    const auto n = static_cast<std::uint32_t>(json.size());
    shell::Bytes out = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    out.insert(out.end(), json.begin(), json.end());
    return out;
}

// The remote interface switched on, its page in `main` posting
// notifications, and Wynd's own page in `window`.
class TaskPool : public ::testing::Test {
protected:
    void SetUp() override {
        notifications::platform::set_executable_path("/Applications/Wynd.app/Contents/MacOS/wynd-desktop");
        skin::set_extra_origin(REMOTE_ORIGIN);
        auto& app = *t.app;
        ASSERT_TRUE(runtime_proxy::install(app));
        app.manage<links::Links>();
        app.manage<displays::Displays>();
        app.manage_shared<skin::Experimental>(std::make_shared<skin::Experimental>(
            "/nonexistent/experimental-ui.json", skin::State{}, "", std::nullopt));
        (*app.state<skin::Experimental>().state.lock())->active = true;
        app.manage<notifications::Notifications>();
        ASSERT_TRUE(notifications::platform::install(app));
        notifications::experimental_ui::install(app);
        ASSERT_TRUE(app.create_window({.label = "window", .url = OWN_PAGE}));
        ASSERT_TRUE(app.create_window({.label = "main", .url = REMOTE_PAGE}));
        app.turn_loop_for(20ms);
    }
    void TearDown() override {
        // Whatever still waits is let go, so no worker stays behind.
        t.desktop->notification_center().set_filing(headless::HeadlessNotificationCenter::Filing::accept);
        t.desktop->privacy().complete_probes(platform::ProbeContent{});
        t.desktop->screen_capture().set_hold(false, false);
        (void)t.desktop->screen_capture().release_held();
        // Their replies reach the page through the main thread.
        (void)turn_until([&] { return replies().size() == callers_.size(); });
        for (auto& caller : callers_)
            if (caller.joinable()) caller.join();
        notifications::platform::set_executable_path(std::nullopt);
        skin::set_extra_origin(std::nullopt);
        acknowledgements::set_location(std::nullopt);
    }

    // A page call from a thread of its own; its reply is kept.
    void call_aside(std::string window, std::string url, std::string command, shell::Body payload) {
        callers_.emplace_back([this, window, url, command, payload = std::move(payload)]() mutable {
            auto reply = t.desktop->invoke(window, url, command, std::move(payload), {}, patience);
            std::lock_guard lock(mutex_);
            replies_.push_back(command + " " + (!reply ? "no reply: " + reply.error()
                                                : (reply->ok ? "ok " : "err ") + std::get<Json>(reply->body).dump()));
        });
    }
    std::vector<std::string> replies() {
        std::lock_guard lock(mutex_);
        return replies_;
    }

    // Turns the loop (the calls' checks ask the main thread) until `done`.
    template <class F>
    bool turn_until(F done) {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            t.app->turn_loop_for(2ms);
        }
        return true;
    }

    // Whether every worker of the task pool takes a task within `bound`:
    // as many tasks as there are workers each wait for all the others to
    // start, so a single worker held elsewhere keeps them from meeting.
    static bool every_worker_free(std::chrono::milliseconds bound) {
        struct Meeting {
            std::mutex mutex;
            std::condition_variable all_there;
            std::size_t arrived = 0;
        };
        auto meeting = std::make_shared<Meeting>();
        auto& executor = base::Executor::global();
        const std::size_t workers = executor.workers();
        const auto until = std::chrono::steady_clock::now() + bound;
        std::vector<base::Future<bool>> met;
        for (std::size_t i = 0; i < workers; ++i)
            met.push_back(executor.submit([meeting, workers, until] {
                std::unique_lock lock(meeting->mutex);
                ++meeting->arrived;
                meeting->all_there.notify_all();
                return meeting->all_there.wait_until(lock, until, [&] { return meeting->arrived == workers; });
            }));
        bool all = true;
        // A task still queued at the end is a worker held elsewhere.
        for (auto& one : met) {
            auto answer = one.wait_for(bound + 100ms);
            all = all && answer && *answer;
        }
        return all;
    }

    // The page's fetch of the runtime's `path` into its channel `channel`.
    Result<shell::InvokeResponse> fetch(const std::string& path, std::uint64_t channel,
                                        std::chrono::milliseconds bound) {
        auto connection = t.runtime->runtime_connection();
        if (!connection) return std::unexpected(connection.error());
        Json description = {{"channel", shell::channel_reference(channel)},
                            {"headers", Json::array({Json::array({"Authorization", "Bearer " + connection->token})})},
                            {"method", "GET"},
                            {"url", connection->url + path}};
        return t.desktop->invoke("window", OWN_PAGE, "runtime_fetch", shell::Bytes{},
                                 {{std::string(runtime_proxy::REQUEST_HEADER), encode_uri_component(description.dump())}},
                                 bound);
    }

    PermissionApp t{false};

private:
    std::mutex mutex_;
    std::vector<std::string> replies_;
    std::vector<std::thread> callers_;
};

TEST_F(TaskPool, AFetchAnswersWhileEveryWorkerWouldWaitForTheNotificationServiceOrAPrompt) {
    auto& center = t.desktop->notification_center();
    auto& privacy = t.desktop->privacy();
    center.set_filing(headless::HeadlessNotificationCenter::Filing::hold);
    privacy.set_screen_capture_allowed(false);
    privacy.set_probe({std::nullopt});

    const std::size_t workers = base::Executor::global().workers();
    for (std::size_t i = 0; i < workers; ++i)
        call_aside("main", REMOTE_PAGE, "notification_post",
                   framed(R"({"id":"n)" + std::to_string(i) + R"(","job":"j","title":"Build finished"})"));
    ASSERT_TRUE(turn_until([&] { return center.held() == workers; }))
        << center.held() << " of " << workers << " posts reached the centre";

    auto answered = fetch("/test/posts", 7, 200ms);
    ASSERT_TRUE(answered) << answered.error();
    ASSERT_TRUE(answered->ok) << std::get<Json>(answered->body).dump();
    EXPECT_TRUE(std::get<Json>(answered->body).is_number_unsigned());

    // A Screen Recording request waiting on its prompt as well.
    call_aside("window", OWN_PAGE, "screen_recording_request", Json::object());
    ASSERT_TRUE(turn_until([&] { return privacy.counts().probes == 1; })) << "the request never asked";
    EXPECT_TRUE(every_worker_free(1s)) << "a worker waits for the notification service or the prompt";
    answered = fetch("/test/posts", 8, 200ms);
    ASSERT_TRUE(answered) << answered.error();
    ASSERT_TRUE(answered->ok) << std::get<Json>(answered->body).dump();

    // Both answered while every post and the prompt still waited.
    EXPECT_EQ(center.held(), workers);
    EXPECT_EQ(replies(), std::vector<std::string>{});

    // Let go: the posts hear that the centre did not answer, the request
    // gets its Status.
    center.set_filing(headless::HeadlessNotificationCenter::Filing::accept);
    EXPECT_EQ(privacy.complete_probes(platform::ProbeContent{}), 1u);
    ASSERT_TRUE(turn_until([&] { return replies().size() == workers + 1; }));
    std::size_t unanswered = 0, statuses = 0;
    for (const auto& reply : replies()) {
        if (reply == R"(notification_post err "The notification center did not answer.")") ++unanswered;
        else if (reply.starts_with(R"(screen_recording_request ok {"app":)")) ++statuses;
        else ADD_FAILURE() << reply;
    }
    EXPECT_EQ(unanswered, workers);
    EXPECT_EQ(statuses, 1u);
}

// The open ends of a FIFO in this process: every read of it that has
// opened it, and the test's own end.
std::size_t open_ends(const std::filesystem::path& fifo) {
    std::size_t ends = 0;
    std::error_code error;
    const auto named = std::filesystem::canonical(fifo, error);
    if (error) return 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == named) ++ends;
    }
    return ends;
}

TEST_F(TaskPool, AFetchAnswersWhileEveryWorkerWouldWaitForAFileOrAScreenshot) {
    // The acknowledgements are a FIFO that this test holds open for writing
    // and writes nothing to: every read waits in it until the test lets go.
    TempDir folder("wynd-task-pool");
    const auto fifo = folder / "ACKNOWLEDGEMENTS.md";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct End {
        int fd;
        ~End() {
            if (fd >= 0) ::close(fd);
        }
    } writer{::open(fifo.c_str(), O_RDWR | O_CLOEXEC)};
    ASSERT_GE(writer.fd, 0);
    acknowledgements::set_location(fifo);

    // Lantern's drawing overlay on the one display, its annotation saved in
    // the test's folder.
    ScopedEnv cache("XDG_CACHE_HOME", (folder / "cache").string());
    auto& app = *t.app;
    (*app.state<skin::Experimental>().state.lock())->active = false;
    platform::Screen screen;
    screen.number = 1;
    screen.frame = screen.visible_frame = {0, 0, 64, 48};
    screen.scale = 1;
    t.desktop->screens().set({screen});
    ASSERT_TRUE(app.create_window({.label = "overlay", .url = OVERLAY_PAGE}));
    **app.state<displays::Displays>().registry.lock() =
        displays::registry::Registry{}.update(displays::macos::displays(app).value());
    auto drawing = native_attachments::pictures::encode_png({64, 48, std::string(64 * 48 * 4, '\0')});
    ASSERT_TRUE(drawing);

    // One screenshot waiting for its picture (one at a time is all there
    // can be), and reads of the acknowledgements for every other worker.
    auto& capture = t.desktop->screen_capture();
    capture.set_hold(false, true);
    call_aside("overlay", OVERLAY_PAGE, "annotation_capture", shell::Bytes(drawing->begin(), drawing->end()));
    ASSERT_TRUE(turn_until([&] { return capture.screenshots().size() == 1; })) << "the capture never asked";
    const std::size_t workers = base::Executor::global().workers();
    for (std::size_t i = 1; i < workers; ++i) call_aside("window", OWN_PAGE, "read_acknowledgements", Json::object());
    ASSERT_TRUE(turn_until([&] { return open_ends(fifo) == workers; }))
        << open_ends(fifo) - 1 << " of " << workers - 1 << " reads opened the file";

    EXPECT_TRUE(every_worker_free(1s)) << "a worker waits for a file or a screenshot";
    auto answered = fetch("/test/posts", 9, 200ms);
    ASSERT_TRUE(answered) << answered.error();
    ASSERT_TRUE(answered->ok) << std::get<Json>(answered->body).dump();
    EXPECT_TRUE(std::get<Json>(answered->body).is_number_unsigned());
    EXPECT_EQ(replies(), std::vector<std::string>{});

    // Let go: each read comes to the end of an empty file, the screenshot
    // gets its picture.
    ::close(writer.fd);
    writer.fd = -1;
    capture.set_hold(false, false);
    EXPECT_EQ(capture.release_held(), 1u);
    ASSERT_TRUE(turn_until([&] { return replies().size() == workers; }));
    std::size_t read = 0, saved = 0;
    for (const auto& reply : replies()) {
        if (reply == R"(read_acknowledgements ok "")") ++read;
        else if (reply.starts_with(R"(annotation_capture ok {"path":)")) ++saved;
        else ADD_FAILURE() << reply;
    }
    EXPECT_EQ(read, workers - 1);
    EXPECT_EQ(saved, 1u);
}

}  // namespace
}  // namespace wynd::testing
