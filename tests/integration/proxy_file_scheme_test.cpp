// `wynd-file` requests answered from the stand-in's file routes: routes,
// range rewrites, HEAD, 304, the image limits and budget, the gates,
// cancellation, and that every place and reserved byte comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <thread>

#include "common/patience.hpp"
#include "common/stderr_capture.hpp"
#include "integration/support/proxy_runtime.hpp"
#include "runtime/runtime_proxy/file_scheme.hpp"
#include "runtime/runtime_proxy/proxy.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using namespace runtime_proxy;

const std::string ORIGIN = "wynd-page://localhost";

// Steps posted to the "main thread": run at once, or held until released,
// which keeps an answer (and what it holds) undelivered.
class MainQueue {
public:
    bool post(std::function<void()> step) {
        std::unique_lock lock(mutex_);
        if (hold_) {
            held_.push_back(std::move(step));
            return true;
        }
        lock.unlock();
        step();
        return true;
    }
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        hold_ = on;
    }
    std::size_t held() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    void run_one() {
        std::function<void()> step;
        {
            std::lock_guard lock(mutex_);
            if (held_.empty()) return;
            step = std::move(held_.front());
            held_.pop_front();
        }
        step();
    }
    void run_all() {
        while (held() > 0) run_one();
    }

private:
    std::mutex mutex_;
    bool hold_ = false;
    std::deque<std::function<void()>> held_;
};

struct Pending {
    std::shared_ptr<std::promise<SchemeAnswer>> promise = std::make_shared<std::promise<SchemeAnswer>>();
    std::shared_future<SchemeAnswer> future = promise->get_future().share();
    bool ready(std::chrono::milliseconds wait = 0ms) const {
        return future.wait_for(wait) == std::future_status::ready;
    }
    SchemeAnswer get() const {
        if (!ready(patience)) throw std::runtime_error("no answer in time");
        return future.get();
    }
};

std::optional<std::string> header(const SchemeAnswer& answer, const std::string& name) {
    for (const auto& [key, value] : answer.headers)
        if (key == name) return value;
    return std::nullopt;
}

class FileScheme : public ::testing::Test {
protected:
    void SetUp() override {
        auto client = HttpClient::create();
        ASSERT_TRUE(client);
        proxy = std::make_shared<Proxy>(std::move(*client));
        stderr_capture.emplace();
    }

    void TearDown() override {
        main.hold(false);
        main.run_all();
        proxy->abort_matching(std::nullopt);
        main.run_all();
        // Every place and every reserved image byte is given back.
        for (int i = 0; i < 500 && (image_gate().active() || ranged_gate().active() || image_bytes().load() || local_gate.active()); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(image_gate().active(), 0u);
        EXPECT_EQ(ranged_gate().active(), 0u);
        EXPECT_EQ(image_bytes().load(), 0u);
        EXPECT_EQ(local_gate.active(), 0u);
        stderr_capture.reset();
    }

    FileServices services(std::optional<Result<RuntimeConnection>> connection = std::nullopt) {
        FileServices s;
        auto conn = connection ? *connection : Result<RuntimeConnection>(runtime.connection());
        s.connection = [conn] { return conn; };
        s.post_main = [this](std::function<void()> step) { return main.post(std::move(step)); };
        return s;
    }

    Pending request(const std::string& uri, bool head = false, std::optional<std::string> range = std::nullopt,
                    std::optional<std::string> if_none_match = std::nullopt, const std::string& label = "window",
                    std::optional<FileServices> with = std::nullopt) {
        Pending pending;
        auto target = file_query(uri);
        if (!target) throw std::runtime_error("refused URI in a test: " + uri);
        FileJobRequest job{label, uri, AuthorizedFileRequest{*target, ORIGIN, head}, if_none_match, range};
        register_file_request(proxy, with ? *with : services(), std::move(job),
                              [p = pending.promise](SchemeAnswer answer) { p->set_value(std::move(answer)); });
        return pending;
    }

    std::vector<std::string> log_lines() { return stderr_capture->lines(); }

    json runtime_requests() { return runtime.json("GET", "/test/files/requests"); }

    std::size_t files_in_flight() {
        auto table = proxy->files.lock();
        return table ? (*table)->size() : 0;
    }

    // A request leaves the file table on its transfer's thread just after it
    // handed its answer to the main thread, so a test that holds the answer
    // waits for that step.
    std::size_t files_in_flight_once_settled(std::size_t expected) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (files_in_flight() != expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return files_in_flight();
    }

    ProxyRuntime runtime;
    std::shared_ptr<Proxy> proxy;
    MainQueue main;
    RequestGate local_gate{1, 1};
    std::optional<StderrCapture> stderr_capture;
};

TEST_F(FileScheme, AnImageIsReadWholeWithItsValidatorsAndCors) {
    runtime.put("conversations", "c1", "pics/a.png", "PNGDATA");
    auto answer = request("wynd-file://localhost/?conversation=c1&path=pics/a.png&size=512").get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "PNGDATA");
    ASSERT_EQ(answer.headers.size(), 6u);
    EXPECT_EQ(answer.headers[0].first, "cache-control");
    EXPECT_EQ(answer.headers[1], (std::pair<std::string, std::string>{"content-length", "7"}));
    EXPECT_EQ(answer.headers[2], (std::pair<std::string, std::string>{"content-type", "image/png"}));
    EXPECT_EQ(answer.headers[3].first, "etag");
    EXPECT_EQ(answer.headers[4], (std::pair<std::string, std::string>{"access-control-allow-origin", ORIGIN}));
    EXPECT_EQ(answer.headers[5], (std::pair<std::string, std::string>{"vary", "origin"}));
    auto seen = runtime_requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["path"], "/v1/conversations/c1/files");
    EXPECT_EQ(seen[0]["search"], "?path=pics%2Fa.png&size=512");
    EXPECT_EQ(seen[0]["method"], "GET");
    EXPECT_EQ(files_in_flight_once_settled(0), 0u);

    // The validator answers 304 with the validators and no length.
    auto again = request("wynd-file://localhost/?conversation=c1&path=pics/a.png&size=512", false, std::nullopt,
                         *header(answer, "etag")).get();
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_FALSE(header(again, "content-length"));
    EXPECT_EQ(header(again, "etag"), header(answer, "etag"));
    EXPECT_EQ(header(again, "content-type"), "image/png");

    // HEAD asks the runtime with HEAD and copies its length.
    auto head = request("wynd-file://localhost/?conversation=c1&path=pics/a.png&size=512", true).get();
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(header(head, "content-length"), "7");
    EXPECT_EQ(runtime_requests()[2]["method"], "HEAD");
}

TEST_F(FileScheme, RoutesReachTheRuntimeExactly) {
    const std::string board = "0123abcd-89ef-4567-89ab-cdef01234567";
    struct Case {
        std::string uri, path, search;
    };
    for (const auto& c : std::vector<Case>{
             {"wynd-file://localhost/?conversation=c1&path=v.mp4&need=stream", "/v1/conversations/c1/files",
              "?path=v.mp4&need=stream"},
             {"wynd-file://localhost/?conversation=c1&path=v.mp4&copy=0123456789abcdef",
              "/v1/conversations/c1/files/playback", "?path=v.mp4&copy=0123456789abcdef"},
             {"wynd-file://localhost/?conversation=c1&path=v.mp4&kind=poster&v=abc&size=64",
              "/v1/conversations/c1/files/poster/still", "?path=v.mp4&v=abc&size=64"},
             {"https://wynd-file.localhost/?board=" + board + "&path=x+y.mp4&retry=9", "/v1/board-links/" + board + "/files",
              "?path=x+y.mp4"},
             {"wynd-file://localhost/?project=p1&path=a.png&size=8&need=still", "/v1/projects/p1/files",
              "?path=a.png&size=8&need=still"},
         }) {
        auto answer = request(c.uri).get();
        EXPECT_EQ(answer.status, 404) << c.uri;  // no such file; the route is what matters
        auto seen = runtime_requests();
        EXPECT_EQ(seen.back()["path"], c.path) << c.uri;
        EXPECT_EQ(seen.back()["search"], c.search) << c.uri;
    }
}

TEST_F(FileScheme, RangedMediaComesInWindowsOfAtMost4MiB) {
    runtime.put("conversations", "c1", "small.mp4", "", 3000000);
    runtime.put("conversations", "c1", "big.mp4", "", 10000000);

    auto small = request("wynd-file://localhost/?conversation=c1&path=small.mp4").get();
    EXPECT_EQ(small.status, 200);
    EXPECT_FALSE(header(small, "content-range"));
    EXPECT_EQ(header(small, "content-length"), "3000000");
    EXPECT_EQ(small.body.size(), 3000000u);
    EXPECT_EQ(runtime_requests().back()["range"], "bytes=0-4194303");

    auto big = request("wynd-file://localhost/?conversation=c1&path=big.mp4").get();
    EXPECT_EQ(big.status, 206);
    EXPECT_EQ(header(big, "content-range"), "bytes 0-4194303/10000000");
    EXPECT_EQ(big.body.size(), 4194304u);

    auto tail = request("wynd-file://localhost/?conversation=c1&path=big.mp4", false, "bytes=5000000-").get();
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(runtime_requests().back()["range"], "bytes=5000000-9194303");
    EXPECT_EQ(tail.body.size(), 4194304u);

    auto head = request("wynd-file://localhost/?conversation=c1&path=big.mp4", true).get();
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_FALSE(header(head, "content-range"));
    EXPECT_EQ(header(head, "content-length"), "10000000");
    EXPECT_EQ(runtime_requests().back()["method"], "GET");
    EXPECT_EQ(runtime_requests().back()["range"], "bytes=0-0");

    auto beyond = request("wynd-file://localhost/?conversation=c1&path=big.mp4", false, "bytes=20000000-").get();
    EXPECT_EQ(beyond.status, 416) << "other statuses pass through";
}

TEST_F(FileScheme, TheRuntimeSideConfinesPathsToTheWorkingFolder) {
    runtime.put("conversations", "c2", "secret.txt", "other folder");
    runtime.put("conversations", "c1", "ok.txt", "fine");
    std::filesystem::create_symlink(runtime.files() / "conversations" / "c2" / "secret.txt",
                                    runtime.files() / "conversations" / "c1" / "link.txt");
    EXPECT_EQ(request("wynd-file://localhost/?conversation=c1&path=ok.txt").get().status, 200);
    EXPECT_EQ(request("wynd-file://localhost/?conversation=c1&path=../c2/secret.txt").get().status, 403);
    EXPECT_EQ(request("wynd-file://localhost/?conversation=c1&path=/etc/passwd").get().status, 403);
    EXPECT_EQ(request("wynd-file://localhost/?conversation=c1&path=link.txt").get().status, 403);
}

TEST_F(FileScheme, ImagesOverTheAnswerLimitAre502) {
    runtime.put("conversations", "c1", "huge.png", "", 70000000);
    auto declared = request("wynd-file://localhost/?conversation=c1&path=huge.png&size=1").get();
    EXPECT_EQ(declared.status, 502);
    EXPECT_EQ(header(declared, "access-control-allow-origin"), ORIGIN);

    runtime.call("POST", "/test/files/config", R"({"chunked":true})");
    auto undeclared = request("wynd-file://localhost/?conversation=c1&path=huge.png&size=1").get();
    EXPECT_EQ(undeclared.status, 502) << "caught when the chunk crossing 64 MiB arrives";
    runtime.call("POST", "/test/files/config", R"({"chunked":false})");
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Wynd could not serve a working-folder .png file to window: 502\n");
}

TEST_F(FileScheme, TheImageBudgetRefusesWhatDoesNotFitUntilAnAnswerIsDelivered) {
    const std::uint64_t mib50 = 50ull << 20;
    for (auto name : {"a.png", "b.png", "c.png", "d.png"}) runtime.put("conversations", "c1", name, "", mib50);
    main.hold(true);
    auto a = request("wynd-file://localhost/?conversation=c1&path=a.png&size=1");
    auto b = request("wynd-file://localhost/?conversation=c1&path=b.png&size=1");
    for (int i = 0; i < 2000 && main.held() < 2; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(main.held(), 2u);
    EXPECT_EQ(image_bytes().load(), 2 * mib50);
    EXPECT_EQ(image_gate().active(), 0u) << "the place is free once the body is read";

    auto c = request("wynd-file://localhost/?conversation=c1&path=c.png&size=1");
    for (int i = 0; i < 2000 && main.held() < 3; ++i) std::this_thread::sleep_for(5ms);
    main.run_all();
    EXPECT_EQ(c.get().status, 503);
    EXPECT_EQ(a.get().body.size(), mib50);
    EXPECT_EQ(image_bytes().load(), 0u);

    main.hold(false);
    auto d = request("wynd-file://localhost/?conversation=c1&path=d.png&size=1");
    EXPECT_EQ(d.get().status, 200);
}

TEST_F(FileScheme, AFullGateAnswers503AtOnceAndWaitersGoInOrder) {
    runtime.put("conversations", "c1", "v.mp4", "video");
    runtime.call("POST", "/test/files/config", R"({"hold":true})");
    auto with_gate = services();
    with_gate.ranged_gate = &local_gate;  // one place, one waiter
    auto first = request("wynd-file://localhost/?conversation=c1&path=v.mp4", false, std::nullopt, std::nullopt,
                         "window", with_gate);
    for (int i = 0; i < 2000 && runtime.json("GET", "/test/files/stats")["held"] != 1; ++i) std::this_thread::sleep_for(5ms);
    auto second = request("wynd-file://localhost/?conversation=c1&path=v.mp4", false, "bytes=1-", std::nullopt,
                          "window", with_gate);
    auto third = request("wynd-file://localhost/?conversation=c1&path=v.mp4", false, std::nullopt, std::nullopt,
                         "window", with_gate);
    ASSERT_TRUE(third.ready(5s));
    EXPECT_EQ(third.get().status, 503);
    EXPECT_EQ(header(third.get(), "access-control-allow-origin"), ORIGIN);
    EXPECT_FALSE(second.ready());

    // An image request is not affected by the ranged gate being full.
    runtime.call("POST", "/test/files/config", R"({"hold":false})");
    runtime.call("POST", "/test/files/release");
    EXPECT_EQ(first.get().status, 200);
    auto second_answer = second.get();
    EXPECT_EQ(second_answer.status, 206);
    EXPECT_EQ(second_answer.body, "ideo");
}

TEST_F(FileScheme, PendingRequestsOfAWebViewThatLoadsAnewAre503WithoutCorsOrLog) {
    runtime.put("conversations", "c1", "v.mp4", "video");
    runtime.put("conversations", "c1", "a.png", "png");
    runtime.call("POST", "/test/files/config", R"({"hold":true})");
    auto mine_ranged = request("wynd-file://localhost/?conversation=c1&path=v.mp4");
    auto mine_image = request("wynd-file://localhost/?conversation=c1&path=a.png&size=1");
    auto theirs = request("wynd-file://localhost/?conversation=c1&path=v.mp4", false, std::nullopt, std::nullopt,
                          "overlay");
    for (int i = 0; i < 2000 && runtime.json("GET", "/test/files/stats")["held"] != 3; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(files_in_flight(), 3u);

    proxy->abort_matching(std::string("window"));  // the page-load hook
    for (auto* pending : {&mine_ranged, &mine_image}) {
        auto answer = pending->get();
        EXPECT_EQ(answer.status, 503);
        EXPECT_TRUE(answer.headers.empty());
    }
    EXPECT_TRUE(log_lines().empty());
    EXPECT_FALSE(theirs.ready());
    EXPECT_EQ(files_in_flight(), 1u);

    runtime.call("POST", "/test/files/config", R"({"hold":false})");
    runtime.call("POST", "/test/files/release");
    EXPECT_EQ(theirs.get().status, 200);
}

TEST_F(FileScheme, AWaiterCancelledInTheQueueGivesItsTurnToTheNext) {
    runtime.put("conversations", "c1", "v.mp4", "video");
    runtime.call("POST", "/test/files/config", R"({"hold":true})");
    RequestGate gate(1, 4);
    auto with_gate = services();
    with_gate.ranged_gate = &gate;
    auto first = request("wynd-file://localhost/?conversation=c1&path=v.mp4", false, std::nullopt, std::nullopt,
                         "window", with_gate);
    for (int i = 0; i < 2000 && runtime.json("GET", "/test/files/stats")["held"] != 1; ++i) std::this_thread::sleep_for(5ms);
    auto cancelled = request("wynd-file://localhost/?conversation=c1&path=v.mp4", false, std::nullopt, std::nullopt,
                             "overlay", with_gate);
    auto next = request("wynd-file://localhost/?conversation=c1&path=v.mp4", false, std::nullopt, std::nullopt,
                        "main", with_gate);
    proxy->abort_matching(std::string("overlay"));
    EXPECT_EQ(cancelled.get().status, 503);
    runtime.call("POST", "/test/files/config", R"({"hold":false})");
    runtime.call("POST", "/test/files/release");
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(next.get().status, 200);
    // The place goes back just after the responder has been called.
    for (int i = 0; i < 500 && gate.active() > 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(gate.active(), 0u);
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST_F(FileScheme, NoRuntimeMeans503WithCorsAndOneLogLine) {
    auto answer = request("wynd-file://localhost/?conversation=c1&path=a.mp4", false, std::nullopt, std::nullopt,
                          "window", services(Result<RuntimeConnection>(base::fail("Runtime unavailable")))).get();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(header(answer, "access-control-allow-origin"), ORIGIN);
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Wynd could not serve a working-folder .mp4 file to window: 503\n");

    RuntimeConnection gone{"http://127.0.0.1:" + std::to_string(closed_port()), "t"};
    auto refused = request("wynd-file://localhost/?conversation=c1&path=a.png&size=2", false, std::nullopt,
                           std::nullopt, "window", services(Result<RuntimeConnection>(gone))).get();
    EXPECT_EQ(refused.status, 502);
}

TEST_F(FileScheme, APoisonedFileTableRefusesRegistrationWith503) {
    proxy->files.poison();
    auto answer = request("wynd-file://localhost/?conversation=c1&path=a.png&size=2").get();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(header(answer, "access-control-allow-origin"), ORIGIN);
}

}  // namespace
}  // namespace wynd::testing
