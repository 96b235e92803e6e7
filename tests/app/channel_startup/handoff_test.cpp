// The launch hand-off between two launches of the same copy: the message
// line read strictly, the private socket with real Unix sockets in a
// temporary folder, and what the running copy does with a launch on the
// headless desktop.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/channel_startup/handoff_message.hpp"
#include "app/channel_startup/handoff_socket.hpp"
#include "app/channel_startup/lock.hpp"
#include "backends/headless/headless.hpp"
#include "common/in_child.hpp"
#include "common/temp_dir.hpp"
#include "shell/app.hpp"

namespace wynd::channel_startup {
namespace {

using namespace std::chrono_literals;
using wynd::testing::TempDir;

constexpr const char* kUnreadable = "The request is not a readable launch request.";
constexpr const char* kNotUrl = "The launch request carries something that is not an absolute URL.";

std::string urls_line(const std::vector<std::string>& urls) {
    std::string line = R"({"op":"open","urls":[)";
    for (std::size_t i = 0; i < urls.size(); ++i) line += (i ? ",\"" : "\"") + urls[i] + "\"";
    return line + "]}";
}

TEST(HandoffMessage, DecodeRequestReadsOnlyWellFormedRequests) {
    const std::string longest = "wynd://x/" + std::string(kHandoffMaxUrlBytes - 9, 'a');
    struct Case {
        std::string name;
        std::string line;
        std::optional<std::vector<std::string>> urls;  // nullopt: refused with `error`
        std::string error;
    } cases[] = {
        {"open", R"({"op":"open","urls":["wynd://open?code=1","https://x.test/p?q=1#f"]})",
         std::vector<std::string>{"wynd://open?code=1", "https://x.test/p?q=1#f"}, ""},
        {"members in either order", R"( {"urls":["wynd://a"],"op":"open"} )", std::vector<std::string>{"wynd://a"},
         ""},
        {"reopen", R"({"op":"reopen"})", std::vector<std::string>{}, ""},
        {"the most URLs", urls_line(std::vector<std::string>(kHandoffMaxUrls, "wynd://a")),
         std::vector<std::string>(kHandoffMaxUrls, "wynd://a"), ""},
        {"the longest URL", urls_line({longest}), std::vector<std::string>{longest}, ""},
        // The shape of the message.
        {"extra member", R"({"op":"reopen","x":1})", std::nullopt, kUnreadable},
        {"repeated op", R"({"op":"reopen","op":"reopen"})", std::nullopt, kUnreadable},
        {"repeated urls", R"({"op":"open","urls":["wynd://a"],"urls":["wynd://b"]})", std::nullopt, kUnreadable},
        {"op a number", R"({"op":1})", std::nullopt, kUnreadable},
        {"op null", R"({"op":null})", std::nullopt, kUnreadable},
        {"no op", R"({"urls":["wynd://a"]})", std::nullopt, kUnreadable},
        {"unknown op", R"({"op":"quit"})", std::nullopt, kUnreadable},
        {"reopen with URLs", R"({"op":"reopen","urls":["wynd://a"]})", std::nullopt, kUnreadable},
        {"open without URLs", R"({"op":"open"})", std::nullopt, kUnreadable},
        // A reopen says so; an empty list is not another way to ask for it.
        {"open with an empty list", R"({"op":"open","urls":[]})", std::nullopt, kUnreadable},
        {"urls a string", R"({"op":"open","urls":"wynd://a"})", std::nullopt, kUnreadable},
        {"urls an object", R"({"op":"open","urls":{"a":"wynd://a"}})", std::nullopt, kUnreadable},
        {"not an object", R"(["open"])", std::nullopt, kUnreadable},
        {"not JSON", "open wynd://a", std::nullopt, kUnreadable},
        {"text after the object", R"({"op":"reopen"} {})", std::nullopt, kUnreadable},
        {"empty line", "", std::nullopt, kUnreadable},
        // The URLs.
        {"too many URLs", urls_line(std::vector<std::string>(kHandoffMaxUrls + 1, "wynd://a")), std::nullopt,
         "The launch request carries too many URLs."},
        {"URL over the length", urls_line({longest + "a"}), std::nullopt, kNotUrl},
        {"URL a number", R"({"op":"open","urls":[1]})", std::nullopt, kNotUrl},
        {"URL null", R"({"op":"open","urls":["wynd://a",null]})", std::nullopt, kNotUrl},
        {"plain words", urls_line({"not a url"}), std::nullopt, kNotUrl},
        {"a path", urls_line({"/home/someone/file"}), std::nullopt, kNotUrl},
        {"a relative reference", urls_line({"open?code=1"}), std::nullopt, kNotUrl},
        {"empty text", urls_line({""}), std::nullopt, kNotUrl},
        {"control character", R"({"op":"open","urls":["wynd://a\u0001b"]})", std::nullopt, kNotUrl},
        {"line feed", R"({"op":"open","urls":["wynd://a\nb"]})", std::nullopt, kNotUrl},
        {"tab", R"({"op":"open","urls":["wynd://a\tb"]})", std::nullopt, kNotUrl},
        {"space", urls_line({"wynd://a b"}), std::nullopt, kNotUrl},
        {"delete", R"({"op":"open","urls":["wynd://a\u007f"]})", std::nullopt, kNotUrl},
        {"non-ASCII", R"({"op":"open","urls":["wynd://caf\u00e9"]})", std::nullopt, kNotUrl},
        {"one bad among good", urls_line({"wynd://a", "no url", "wynd://b"}), std::nullopt, kNotUrl},
        // The line as a whole.
        {"line over the limit", R"({"op":"reopen"})" + std::string(kHandoffMaxLine, ' '), std::nullopt,
         "The launch request is too long."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = decode_request(c.line);
        if (c.urls) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(read->urls, *c.urls);
            EXPECT_EQ(read->reopen(), c.urls->empty());
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), c.error);
        }
    }
}

TEST(HandoffMessage, EncodedRequestsAndAnswersReadBack) {
    for (const LaunchRequest& request : {LaunchRequest{}, LaunchRequest{{"wynd://open?code=1", "https://x.test/"}}}) {
        const auto line = encode_request(request);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        const auto read = decode_request(line);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, request);
    }
    EXPECT_EQ(encode_request(LaunchRequest{}), R"({"op":"reopen"})");

    EXPECT_TRUE(decode_answer(encode_answer(base::ok())));
    const auto failed = decode_answer(encode_answer(base::fail("The application has ended.")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "The application has ended.");
    EXPECT_FALSE(failed.closing);
    // The refusal of a copy that has begun to end reads back as such.
    EXPECT_EQ(encode_answer(HandoffAnswer::closing_copy()), R"({"err":"Wynd is closing.","closing":true})");
    const auto closing = decode_answer(encode_answer(HandoffAnswer::closing_copy()));
    ASSERT_FALSE(closing);
    EXPECT_TRUE(closing.closing);
    EXPECT_EQ(closing.error(), kHandoffClosing);
    const auto other_sentence = decode_answer(R"({"err":"Wynd is quitting.","closing":true})");
    EXPECT_TRUE(!other_sentence && other_sentence.closing && other_sentence.error() == "Wynd is quitting.");
    // A sentence that is not valid UTF-8 still makes a readable answer.
    EXPECT_FALSE(decode_answer(encode_answer(base::fail("bad \xff byte"))));
    EXPECT_NE(decode_answer(encode_answer(base::fail("bad \xff byte"))).error(),
              "The running copy gave an unreadable answer.");

    for (const char* answer :
         {R"({"ok":false})", R"({"ok":true,"err":"x"})", R"({})", R"({"err":1})", R"({"ok":true,"more":1})", "ok",
          "",
          // "closing" only as true, only beside "err", only once.
          R"({"closing":true})", R"({"ok":true,"closing":true})", R"({"err":"x","closing":false})",
          R"({"err":"x","closing":1})", R"({"err":"x","closing":"true"})",
          R"({"err":"x","closing":true,"closing":true})", R"({"err":1,"closing":true})"}) {
        SCOPED_TRACE(answer);
        const auto read = decode_answer(answer);
        ASSERT_FALSE(read);
        EXPECT_FALSE(read.closing);
        EXPECT_EQ(read.error(), "The running copy gave an unreadable answer.");
    }
}

TEST(HandoffMessage, LaunchRequestTakesTheAbsoluteUrlsOfTheCommandLine) {
    std::vector<std::string> many;
    for (std::size_t i = 0; i < kHandoffMaxUrls + 5; ++i) many.push_back("wynd://n/" + std::to_string(i));
    struct Case {
        std::string name;
        std::vector<std::string> args;  // after the program
        std::vector<std::string> urls;
    } cases[] = {
        {"nothing: a plain reopen", {}, {}},
        {"options and other text: a plain reopen", {"--relaunch-activate", "-psn_0_1", "notes.txt", "/tmp/x"}, {}},
        {"URLs in order among the rest",
         {"--relaunch-activate", "wynd://open?code=1", "not a url", "/tmp/file", "https://x.test/"},
         {"wynd://open?code=1", "https://x.test/"}},
        {"an option that looks like a URL", {"-wynd://x", "--url=wynd://y"}, {}},
        {"an over-long or unprintable argument",
         {"wynd://x/" + std::string(kHandoffMaxUrlBytes, 'a'), "wynd://a\tb", "wynd://ok"},
         {"wynd://ok"}},
        {"the first URLs up to the most", many,
         std::vector<std::string>(many.begin(), many.begin() + kHandoffMaxUrls)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string program = "wynd-desktop";
        std::vector<char*> argv{program.data()};
        for (auto& arg : c.args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const auto request = launch_request(static_cast<int>(argv.size() - 1), argv.data());
        EXPECT_EQ(request.urls, c.urls);
    }
    // A count larger than the arguments stops at the terminating null.
    std::string program = "wynd-desktop", url = "wynd://a";
    char* short_argv[] = {program.data(), url.data(), nullptr};
    EXPECT_EQ(launch_request(5, short_argv).urls, std::vector<std::string>{"wynd://a"});
}

// ---- The socket -------------------------------------------------------------------

sockaddr_un address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A descriptor closed with the object.
struct Fd {
    int fd = -1;
    explicit Fd(int value = -1) : fd(value) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset();
        fd = std::exchange(other.fd, -1);
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// A plain socket bound at `path`; listening with `backlog` unless nullopt.
Fd bound_at(const std::filesystem::path& path, std::optional<int> backlog) {
    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = address_of(path);
    EXPECT_EQ(::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << strerror(errno);
    if (backlog) {
        EXPECT_EQ(::listen(socket.fd, *backlog), 0);
    }
    return socket;
}

// A raw client of the socket at `path` (-1 when it cannot connect).
Fd connected_to(const std::filesystem::path& path) {
    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = address_of(path);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) socket.reset();
    return socket;
}

void send_text(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        ASSERT_GT(sent, 0) << strerror(errno);
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Everything the peer sends until it closes or `timeout` passes; `closed`
// tells whether it closed.
std::string read_until_closed(int fd, std::chrono::milliseconds timeout, bool* closed = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text;
    if (closed) *closed = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return text;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return text;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// A handler that records what it is given and answers with `answer`.
struct Recorder {
    std::mutex mutex;
    std::vector<LaunchRequest> taken;
    std::function<HandoffAnswer()> answer = [] { return base::ok(); };

    HandoffServer::Handler handler() {
        return [this](LaunchRequest request) {
            std::lock_guard lock(mutex);
            taken.push_back(std::move(request));
            return answer();
        };
    }
    std::vector<LaunchRequest> seen() {
        std::lock_guard lock(mutex);
        return taken;
    }
};

class HandoffSocket : public ::testing::Test {
protected:
    std::filesystem::path path() const { return dir_.path() / "desktop.sock"; }

    std::unique_ptr<HandoffServer> start(HandoffServer::Options options = {}) {
        auto started = HandoffServer::start(path(), recorder_.handler(), options);
        EXPECT_TRUE(started) << (started ? "" : started.error());
        return started ? std::move(*started) : nullptr;
    }

    // The names in the folder: no staging folder or moved-aside file is left.
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static ino_t inode_of(const std::filesystem::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    TempDir dir_{"wynd-handoff"};
    Recorder recorder_;
};

TEST_F(HandoffSocket, RequestReachesTheHandlerAndItsAnswerTheOtherLaunch) {
    auto server = start();
    ASSERT_TRUE(server);
    struct stat info {};
    ASSERT_EQ(::lstat(path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(folder_names(), std::vector<std::string>{"desktop.sock"});

    struct Case {
        std::string name;
        LaunchRequest request;
        std::function<HandoffAnswer()> answer;
        std::optional<std::string> error;  // what the other launch is told
        bool closing = false;
    } cases[] = {
        {"URLs taken", LaunchRequest{{"wynd://open?code=1", "wynd://second"}}, [] { return base::ok(); }, {}},
        {"reopen taken", LaunchRequest{}, [] { return base::ok(); }, {}},
        {"refused", LaunchRequest{{"wynd://late"}},
         [] { return Status(base::fail("The application has ended.")); }, "The application has ended."},
        {"the running copy is closing", LaunchRequest{{"wynd://late"}}, [] { return HandoffAnswer::closing_copy(); },
         kHandoffClosing, true},
        {"the handler throws", LaunchRequest{},
         []() -> HandoffAnswer { throw std::runtime_error("no memory"); }, "The launch request failed: no memory"},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(recorder_.mutex);
            recorder_.answer = c.answer;
        }
        const auto outcome = hand_off(path(), ::getpid(), c.request, 3s);
        EXPECT_EQ(outcome.closing, c.closing);
        if (c.error) {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), *c.error);
        } else {
            EXPECT_TRUE(outcome) << outcome.error();
        }
        const auto seen = recorder_.seen();
        ASSERT_EQ(seen.size(), ++count);
        EXPECT_EQ(seen.back(), c.request);
    }
}

TEST_F(HandoffSocket, RawPeersGetOneAnswerLineForWhatTheySend) {
    auto server = start();
    ASSERT_TRUE(server);
    const std::string too_long(kHandoffMaxLine + 1, 'x');
    struct Case {
        std::string name;
        std::vector<std::string> pieces;  // sent one after another
        std::string answer;
        bool handled;
    } cases[] = {
        {"a request in small pieces", {R"({"op":"op)", R"(en","urls":["wynd)", "://a\"]}", "\n"}, R"({"ok":true})",
         true},
        {"text after the line is not read", {"{\"op\":\"reopen\"}\n{\"op\":\"quit\"}\n"}, R"({"ok":true})", true},
        {"an unreadable request", {"{\"op\":\"quit\"}\n"}, R"({"err":")" + std::string(kUnreadable) + "\"}", false},
        {"a request that is not an absolute URL", {urls_line({"/etc/passwd"}) + "\n"},
         R"({"err":")" + std::string(kNotUrl) + "\"}", false},
        {"an over-long line", {too_long}, R"({"err":"The launch request is too long."})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = recorder_.seen().size();
        Fd peer = connected_to(path());
        ASSERT_GE(peer.fd, 0);
        for (const auto& piece : c.pieces) {
            send_text(peer.fd, piece);
            std::this_thread::sleep_for(10ms);
        }
        bool closed = false;
        EXPECT_EQ(read_until_closed(peer.fd, 5s, &closed), c.answer + "\n");
        EXPECT_TRUE(closed);
        EXPECT_EQ(recorder_.seen().size(), before + (c.handled ? 1 : 0));
    }
}

TEST_F(HandoffSocket, APeerThatSendsNothingHoldsLaterOnesOnlyForTheReadLimit) {
    auto server = start({.read_limit = 300ms});
    ASSERT_TRUE(server);
    Fd silent = connected_to(path());
    ASSERT_GE(silent.fd, 0);
    Fd unfinished = connected_to(path());
    ASSERT_GE(unfinished.fd, 0);
    send_text(unfinished.fd, R"({"op":"reo)");
    // Each is dropped without an answer after the read limit, and the
    // launch behind them still gets its answer well within its wait.
    const auto outcome = hand_off(path(), ::getpid(), LaunchRequest{{"wynd://after"}}, 3s);
    EXPECT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(recorder_.seen(), std::vector<LaunchRequest>{LaunchRequest{{"wynd://after"}}});
    for (int fd : {silent.fd, unfinished.fd}) {
        bool closed = false;
        EXPECT_EQ(read_until_closed(fd, 2s, &closed), "");
        EXPECT_TRUE(closed);
    }
}

TEST_F(HandoffSocket, ConcurrentLaunchesAreEachAnswered) {
    auto server = start();
    ASSERT_TRUE(server);
    std::vector<std::future<HandoffAnswer>> launches;
    for (int i = 0; i < 6; ++i) {
        launches.push_back(std::async(std::launch::async, [this, i] {
            return hand_off(path(), ::getpid(), LaunchRequest{{"wynd://n/" + std::to_string(i)}}, 3s);
        }));
    }
    for (auto& launch : launches) {
        const auto outcome = launch.get();
        EXPECT_TRUE(outcome) << outcome.error();
    }
    EXPECT_EQ(recorder_.seen().size(), 6u);
}

TEST_F(HandoffSocket, ASocketFileLeftByADeadCopyIsReplaced) {
    bound_at(path(), 8);  // listened, then closed: the file stays behind
    ASSERT_TRUE(std::filesystem::is_socket(path()));
    const auto old_inode = inode_of(path());
    auto server = start();
    ASSERT_TRUE(server);
    EXPECT_NE(inode_of(path()), old_inode);
    EXPECT_EQ(folder_names(), std::vector<std::string>{"desktop.sock"});
    const auto outcome = hand_off(path(), ::getpid(), LaunchRequest{}, 3s);
    EXPECT_TRUE(outcome) << outcome.error();
}

TEST_F(HandoffSocket, AnythingButASocketFileIsRefusedAndLeftAlone) {
    const auto elsewhere = dir_.path() / "elsewhere.sock";
    Fd live_elsewhere = bound_at(elsewhere, 8);
    struct Case {
        std::string name;
        std::function<void()> make;
        std::function<bool()> unchanged;
    } cases[] = {
        {"a regular file", [&] { std::ofstream(path()) << "keep"; },
         [&] {
             std::ifstream in(path());
             return std::string(std::istreambuf_iterator<char>(in), {}) == "keep";
         }},
        {"a folder", [&] { std::filesystem::create_directory(path()); },
         [&] { return std::filesystem::is_directory(std::filesystem::symlink_status(path())); }},
        {"a symbolic link to a live socket", [&] { std::filesystem::create_symlink(elsewhere, path()); },
         [&] { return std::filesystem::read_symlink(path()) == elsewhere; }},
        {"a dangling symbolic link", [&] { std::filesystem::create_symlink(dir_.path() / "none", path()); },
         [&] { return std::filesystem::read_symlink(path()) == dir_.path() / "none"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const auto inode = inode_of(path());
        auto started = HandoffServer::start(path(), recorder_.handler());
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(),
                  "The handoff socket path " + path().string() + " holds something that is not a socket.");
        EXPECT_EQ(inode_of(path()), inode);
        EXPECT_TRUE(c.unchanged());
        EXPECT_EQ(folder_names(), (std::vector<std::string>{"desktop.sock", "elsewhere.sock"}));
        std::filesystem::remove(path());
    }
}

TEST_F(HandoffSocket, ALiveListenerIsLeftAloneEvenWithAFullBacklog) {
    Fd listener = bound_at(path(), 0);
    const auto inode = inode_of(path());
    // Fill its backlog: a blocking look at it would wait for ever.
    std::vector<Fd> waiting;
    for (int i = 0; i < 64; ++i) {
        Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const auto address = address_of(path());
        if (::connect(client.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            EXPECT_EQ(errno, EAGAIN) << strerror(errno);
            break;
        }
        waiting.push_back(std::move(client));
    }
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "backlog full" : "backlog free");
        if (!full) {
            // Take the waiting ones so there is room again.
            for (std::size_t i = 0; i < waiting.size(); ++i) Fd accepted(::accept(listener.fd, nullptr, nullptr));
            waiting.clear();
        }
        auto attempt = std::async(std::launch::async, [this] { return HandoffServer::start(path(), recorder_.handler()); });
        const bool returned = attempt.wait_for(10s) == std::future_status::ready;
        EXPECT_TRUE(returned) << "start() waits on a live listener";
        if (!returned) listener.reset();  // lets the blocked connection fail so the test can end
        const auto started = attempt.get();
        ASSERT_FALSE(started);
        if (returned) {
            EXPECT_EQ(started.error(),
                      "Another program already listens on the handoff socket " + path().string() + ".");
        }
        EXPECT_EQ(inode_of(path()), inode);
        EXPECT_EQ(folder_names(), std::vector<std::string>{"desktop.sock"});
    }
    // Still reachable through its path, once the looks at it are taken.
    ::fcntl(listener.fd, F_SETFL, O_NONBLOCK);
    for (;;) {
        Fd taken(::accept(listener.fd, nullptr, nullptr));
        if (taken.fd < 0) break;
    }
    Fd client = connected_to(path());
    EXPECT_GE(client.fd, 0);
}

TEST_F(HandoffSocket, StopRemovesOnlyTheSocketThisServerPlaced) {
    {
        SCOPED_TRACE("its own socket");
        auto server = start();
        ASSERT_TRUE(server);
        server->stop();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path())));
        server->stop();  // again: nothing more happens
        EXPECT_FALSE(hand_off(path(), ::getpid(), LaunchRequest{}, 1s));
        EXPECT_TRUE(recorder_.seen().empty());
    }
    {
        SCOPED_TRACE("a socket that replaced it");
        auto first = start();
        ASSERT_TRUE(first);
        // Another server's socket takes the path while the first still runs.
        std::filesystem::rename(path(), dir_.path() / "moved.sock");
        auto second = start();
        ASSERT_TRUE(second);
        const auto inode = inode_of(path());
        first->stop();
        EXPECT_EQ(inode_of(path()), inode);
        EXPECT_TRUE(std::filesystem::exists(dir_.path() / "moved.sock"));
        const auto outcome = hand_off(path(), ::getpid(), LaunchRequest{{"wynd://second"}}, 3s);
        EXPECT_TRUE(outcome) << outcome.error();
        second.reset();  // the destructor stops it
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path())));
    }
}

TEST_F(HandoffSocket, HandOffReachesOnlyTheLockHolder) {
    auto server = start();
    ASSERT_TRUE(server);
    const auto refused = hand_off(path(), ::getppid(), LaunchRequest{{"wynd://open?code=secret"}}, 3s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The handoff socket does not belong to the running copy.");
    EXPECT_TRUE(recorder_.seen().empty());
    EXPECT_TRUE(hand_off(path(), ::getpid(), LaunchRequest{}, 3s));
}

TEST_F(HandoffSocket, HandOffFailsWhenNothingTakesTheLaunch) {
    const auto missing = hand_off(path(), ::getpid(), LaunchRequest{}, 1s);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The running copy takes no launches.");

    std::ofstream(path()) << "not a socket";
    const auto file = hand_off(path(), ::getpid(), LaunchRequest{}, 1s);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "The running copy takes no launches.");
    std::filesystem::remove(path());

    bound_at(path(), 8);  // a dead copy's socket file
    const auto stale = hand_off(path(), ::getpid(), LaunchRequest{}, 1s);
    ASSERT_FALSE(stale);
    EXPECT_TRUE(stale.error().starts_with("The running copy cannot be reached")) << stale.error();
    std::filesystem::remove(path());

    // A listener that takes the line but never answers: the launch gives up
    // at its deadline.
    Fd mute = bound_at(path(), 8);
    const auto started = std::chrono::steady_clock::now();
    const auto silent = hand_off(path(), ::getpid(), LaunchRequest{}, 300ms);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), "The running copy did not answer in time.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

constexpr uid_t kNobody = 65534;

TEST_F(HandoffSocket, PeersOfAnotherUserAreRefusedBothWays) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    auto server = start();
    ASSERT_TRUE(server);
    {
        SCOPED_TRACE("another user's launch");
        enum { kRefusedConnect = 3, kClosedUnanswered = 0, kAnswered = 1, kBroken = 2 };
        const auto address = address_of(path());
        const std::string line = encode_request(LaunchRequest{{"wynd://open?code=1"}}) + "\n";
        auto attempt = [&] {
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return int{kBroken};
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                return errno == EACCES ? int{kRefusedConnect} : int{kBroken};
            if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
                // Closed before the line was read: refused as well.
                return int{kClosedUnanswered};
            }
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 5000) != 1) return int{kBroken};
            // Closed with the line unread, the peer sees a reset.
            char byte;
            const ssize_t got = ::recv(fd, &byte, 1, 0);
            if (got > 0) return int{kAnswered};
            return got == 0 || errno == ECONNRESET ? int{kClosedUnanswered} : int{kBroken};
        };
        // The socket's own mode keeps the other user out (the folder is
        // opened to it here); past it (mode widened too) the server still
        // refuses the peer.
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);
        EXPECT_EQ(testing::in_child(attempt), kRefusedConnect);
        ASSERT_EQ(::chmod(path().c_str(), 0666), 0);
        EXPECT_EQ(testing::in_child(attempt), kClosedUnanswered);
        EXPECT_TRUE(recorder_.seen().empty());
    }
    {
        SCOPED_TRACE("another user's listener");
        const auto other = dir_.path() / "other.sock";
        const auto address = address_of(other);
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // Bound as this user (so the file is this user's), listening as
            // another one.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::listen(fd, 8) != 0) ::_exit(2);
            char byte = 'r';
            if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
            ::close(done[1]);
            (void)::read(done[0], &byte, 1);  // until the test is done
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        const auto refused = hand_off(other, child, LaunchRequest{{"wynd://open?code=1"}}, 2s);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "The handoff socket does not belong to the running copy.");
        // A socket file of another user is not even tried.
        ASSERT_EQ(::chown(other.c_str(), kNobody, kNobody), 0);
        const auto foreign = hand_off(other, child, LaunchRequest{}, 2s);
        ASSERT_FALSE(foreign);
        EXPECT_EQ(foreign.error(), "The running copy takes no launches.");
        ::close(done[1]);
        ::close(ready[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// ---- the running copy's side -------------------------------------------------

// The test thread is the main thread of a headless application that has not
// run its loop yet: turning the loop serves what a launch posted.
TEST(HandoffLaunches, TheRunningCopyTakesLaunchesUntilItBeginsToEnd) {
    auto backend = std::make_unique<headless::HeadlessDesktop>();
    auto* desktop = backend.get();
    std::atomic<bool> ending{false};
    auto built = shell::Builder().setup([](shell::AppHandle& app) -> Status {
        app.exit(0);
        return base::ok();
    }).build(std::move(backend));
    ASSERT_TRUE(built) << built.error();
    std::optional<shell::App> app(std::move(*built));
    set_ending_check(app->handle(), [&ending] { return ending.load(); });
    const auto handler = launch_handler(app->handle());
    const auto serve = [&] {
        for (int i = 0; i < 3; ++i) desktop->turn_loop_for(1ms);
    };
    using Opened = std::vector<std::vector<std::string>>;

    struct Case {
        std::string name;
        std::function<void()> before;  // brings the application to the state
        LaunchRequest request;
        bool closing;
        Opened opened;  // what the desktop was handed so far
        std::size_t reopens;
    } cases[] = {
        {"running: URLs taken", [] {}, LaunchRequest{{"wynd://open?code=1"}}, false, {{"wynd://open?code=1"}}, 0},
        {"running: a reopen taken", [] {}, LaunchRequest{}, false, {{"wynd://open?code=1"}}, 1},
        {"a quit has begun", [&] { ending = true; }, LaunchRequest{{"wynd://late"}}, true, {{"wynd://open?code=1"}},
         1},
        {"the loop has ended", [&] {
             ending = false;
             EXPECT_EQ(app->run(), 0);
         },
         LaunchRequest{{"wynd://late"}}, true, {{"wynd://open?code=1"}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const auto answer = handler(c.request);
        EXPECT_EQ(answer.has_value(), !c.closing);
        EXPECT_EQ(answer.closing, c.closing);
        if (c.closing) {
            EXPECT_EQ(answer.error(), kHandoffClosing);
        }
        serve();
        EXPECT_EQ(desktop->opened_urls(), c.opened);
        EXPECT_EQ(desktop->reopen_count(), c.reopens);
    }
    // The server may outlive the application: then it is closing too.
    app.reset();
    const auto gone = handler(LaunchRequest{{"wynd://later"}});
    EXPECT_FALSE(gone);
    EXPECT_TRUE(gone.closing);
}

}  // namespace
}  // namespace wynd::channel_startup
