#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/channel_startup/lock.hpp"
#include "base/clock.hpp"
#include "base/process.hpp"
#include "common/files.hpp"
#include "common/temp_dir.hpp"
#include "startup/support/fake_copy.hpp"
#include "startup/support/scripted_alerts.hpp"

namespace wynd {
namespace {

using namespace std::chrono_literals;
using channel_startup::Identity;
using channel_startup::RunningCopy;
using testing::ScriptedAlerts;

constexpr const char* kSelf = "com.wynd.desktop";
constexpr const char* kBeta = "com.wynd.desktop.beta";
constexpr const char* kNightly = "com.wynd.desktop.nightly";

// Running applications the test makes up: each quits after a number of 0.1 s
// steps once asked (or never).
class FakeCopies final : public channel_startup::RunningCopies {
public:
    struct App {
        pid_t pid;
        std::string identifier;
        bool finished = true;
        std::optional<int> quits_after_steps = 0;
        bool asked = false;
        int steps = 0;
        std::string bundle = "/x.app";
    };
    std::vector<App> apps;

    std::vector<RunningCopy> with_identifier(std::string_view identifier) override {
        std::vector<RunningCopy> found;
        for (const auto& app : apps) {
            if (app.identifier == identifier) found.emplace_back(app.pid, -1, app.identifier, app.bundle);
        }
        return found;
    }
    std::optional<RunningCopy> with_pid(pid_t pid) override {
        for (const auto& app : apps) {
            if (app.pid == pid) return RunningCopy(app.pid, -1, app.identifier, app.bundle);
        }
        return std::nullopt;
    }
    bool finished_launching(const RunningCopy& copy) override { return find(copy).finished; }
    void terminate(const RunningCopy& copy) override { find(copy).asked = true; }
    bool terminated(const RunningCopy& copy) override {
        auto& app = find(copy);
        return app.asked && app.quits_after_steps && app.steps >= *app.quits_after_steps;
    }
    void step() {
        for (auto& app : apps) {
            if (app.asked) ++app.steps;
        }
    }
    App& find(const RunningCopy& copy) {
        for (auto& app : apps) {
            if (app.pid == copy.pid()) return app;
        }
        throw std::logic_error("unknown copy");
    }
};

struct LockFixture {
    testing::TempDir dir;
    base::ManualClock clock;
    FakeCopies fake;
    std::unique_ptr<channel_startup::RunningCopies> real = channel_startup::proc_running_copies();
    int turns = 0;

    std::filesystem::path home() const { return dir / "home"; }
    std::filesystem::path file() const { return channel_startup::lock_path(home()); }

    channel_startup::LockContext context(bool real_copies = false) {
        channel_startup::LockContext c;
        c.home = home();
        c.own_name = "Wynd";
        c.identities = {{"Wynd", kSelf}, {"Wynd Beta", kBeta}, {"Wynd Nightly", kNightly}};
        c.copies = real_copies ? real.get() : static_cast<channel_startup::RunningCopies*>(&fake);
        c.clock = &clock;
        c.turn_loop = [this, real_copies](std::chrono::milliseconds step) {
            EXPECT_EQ(step, 100ms);
            ++turns;
            if (real_copies) std::this_thread::sleep_for(10ms);
            fake.step();
            clock.advance(step);
        };
        return c;
    }
};

std::string own_pid() { return std::to_string(::getpid()); }

TEST(SingleInstanceLock, FirstStartCreatesPrivateFolderAndFileHoldingThePid) {
    LockFixture f;
    ScriptedAlerts alerts;
    const int fd = channel_startup::acquire_with(f.context());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(testing::read_file(f.file()), own_pid());  // no newline
    struct stat folder {}, file {};
    ASSERT_EQ(::stat(f.file().parent_path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(f.file().c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
}

TEST(SingleInstanceLock, ExistingFolderKeepsItsModeAndStalePidIsReplacedSilently) {
    LockFixture f;
    std::filesystem::create_directories(f.file().parent_path());
    ::chmod(f.file().parent_path().c_str(), 0755);
    testing::write_file(f.file(), "999999999");
    ScriptedAlerts alerts;
    const int fd = channel_startup::acquire_with(f.context());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(testing::read_file(f.file()), own_pid());
    struct stat folder {};
    ::stat(f.file().parent_path().c_str(), &folder);
    EXPECT_EQ(folder.st_mode & 0777, 0755u);
    EXPECT_TRUE(alerts.shown().empty());
    ::close(fd);
}

TEST(SingleInstanceLock, NoHomeFails) {
    LockFixture f;
    ScriptedAlerts alerts;
    auto c = f.context();
    c.home.reset();
    EXPECT_EQ(channel_startup::acquire_with(c), -1);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Couldn\u2019t open Wynd");
    EXPECT_EQ(alerts.shown()[0].detail, "Home directory is unavailable.");
    EXPECT_EQ(alerts.shown()[0].buttons, std::vector<std::string>{"OK"});
}

TEST(SingleInstanceLock, SweepAsksOneFinishedCopyPerIdentity) {
    struct Case {
        std::string name;
        std::vector<FakeCopies::App> apps;
        std::deque<startup_alert::Response> answers;
        bool acquired;
        std::vector<std::string> messages;
        int turns;
    };
    const pid_t self = ::getpid();
    const std::vector<Case> cases = {
        {"own process and unfinished copies are skipped",
         {{self, kSelf}, {4001, kSelf, false}}, {}, true, {}, 0},
        {"retired nightly quits at once",
         {{4002, kNightly}}, {ScriptedAlerts::button(0)}, true, {"Quit Wynd Nightly to open Wynd?"}, 0},
        {"cancel ends the sweep",
         {{4003, kBeta}, {4004, kNightly}}, {ScriptedAlerts::button(1)}, false, {"Quit Wynd Beta to open Wynd?"}, 0},
        {"escape cancels",
         {{4003, kBeta}}, {ScriptedAlerts::escape()}, false, {"Quit Wynd Beta to open Wynd?"}, 0},
        {"two identities asked in order",
         {{4006, kNightly, true, 3}, {4005, kSelf, true, 1}}, {ScriptedAlerts::button(0), ScriptedAlerts::button(0)},
         true, {"Quit Wynd to open Wynd?", "Quit Wynd Nightly to open Wynd?"}, 4},
        {"only the first copy of an identity is asked",
         {{4007, kBeta}, {4008, kBeta}}, {ScriptedAlerts::button(0)}, true, {"Quit Wynd Beta to open Wynd?"}, 0},
        {"still running after 20 s",
         {{4009, kBeta, true, std::nullopt}}, {ScriptedAlerts::button(0)}, false,
         {"Quit Wynd Beta to open Wynd?", "Wynd Beta is still running"}, 200},
        {"quits on the last step before 20 s",
         {{4010, kBeta, true, 199}}, {ScriptedAlerts::button(0)}, true, {"Quit Wynd Beta to open Wynd?"}, 199},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LockFixture f;
        f.fake.apps = c.apps;
        testing::write_file(f.file(), "previous");
        ScriptedAlerts alerts(c.answers);
        const int fd = channel_startup::acquire_with(f.context());
        EXPECT_EQ(fd >= 0, c.acquired);
        std::vector<std::string> messages;
        for (const auto& a : alerts.shown()) messages.push_back(a.message);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(f.turns, c.turns);
        EXPECT_EQ(testing::read_file(f.file()), c.acquired ? own_pid() : "previous");
        if (c.name == "still running after 20 s") {
            EXPECT_EQ(alerts.shown()[1].detail, "Finish or stop its active work, then quit Wynd Beta and open Wynd again.");
            EXPECT_EQ(alerts.shown()[1].buttons, std::vector<std::string>{"OK"});
        }
        if (c.name == "cancel ends the sweep") {
            EXPECT_EQ(alerts.shown()[0].detail, "Only one release version of Wynd can run at a time.");
            EXPECT_EQ(alerts.shown()[0].buttons, (std::vector<std::string>{"Quit & Reopen", "Cancel"}));
        }
        if (fd >= 0) ::close(fd);
    }
}

// The lock file holds `content` and is locked by another process (util-linux
// flock) for the whole test.
class HeldByFlock {
public:
    HeldByFlock(const std::filesystem::path& file, const std::string& content) {
        testing::write_file(file, content);
        base::SpawnOptions options;
        options.program = "flock";
        options.args = {"--exclusive", "--no-fork", file.string(), "sh", "-c", "echo ready; exec cat"};
        options.stdin_mode = base::Stdio::pipe;
        options.stdout_mode = base::Stdio::pipe;
        auto child = base::spawn(options);
        if (!child) throw std::runtime_error(child.error());
        child_ = std::move(*child);
        char buffer[8];
        if (::read(child_.stdout_pipe.get(), buffer, sizeof buffer) <= 0) throw std::runtime_error("flock failed");
    }
    ~HeldByFlock() {
        child_.stdin_pipe.reset();  // cat ends, and with it the lock
        (void)child_.wait();
    }
    pid_t pid() const { return child_.pid(); }

private:
    base::Child child_;
};

TEST(SingleInstanceLock, ContendedLockWithUnknownHolders) {
    const std::string starting = "Another version of Wynd is starting. Close it and try again.";
    struct Case {
        std::string name;
        std::function<std::string(LockFixture&)> content;
    } cases[] = {
        {"empty file", [](LockFixture&) { return std::string(); }},
        {"pid with a newline", [](LockFixture& f) {
             f.fake.apps = {{4100, kSelf}};
             return std::string("4100\n");
         }},
        {"not a number", [](LockFixture&) { return std::string("12a"); }},
        {"no running application", [](LockFixture&) { return std::string("4101"); }},
        {"pid 1", [](LockFixture& f) {
             f.fake.apps = {{1, kSelf}};
             return std::string("1");
         }},
        {"negative pid (a process group)", [](LockFixture& f) {
             f.fake.apps = {{-4102, kSelf}};
             return std::string("-4102");
         }},
        {"a copy of another application", [](LockFixture& f) {
             f.fake.apps = {{4103, "com.example.other"}};
             return std::string("+4103");
         }},
        {"beyond 32 bits", [](LockFixture&) { return std::string("4294967297"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LockFixture f;
        const std::string content = c.content(f);
        HeldByFlock holder(f.file(), content);
        ScriptedAlerts alerts;
        EXPECT_EQ(channel_startup::acquire_with(f.context()), -1);
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(alerts.shown()[0].message, "Couldn\u2019t open Wynd");
        EXPECT_EQ(alerts.shown()[0].detail, starting);
        EXPECT_EQ(testing::read_file(f.file()), content);
    }
}

TEST(SingleInstanceLock, ContendedLockWithAKnownHolder) {
    struct Case {
        std::string name;
        std::deque<startup_alert::Response> answers;
        std::vector<std::string> messages;
        std::string last_detail;
    } cases[] = {
        {"cancel leaves the file alone", {ScriptedAlerts::button(1)}, {"Quit Wynd Beta to open Wynd?"}, ""},
        // The copy quits but the lock stays with another process.
        {"quit, lock still held", {ScriptedAlerts::button(0)},
         {"Quit Wynd Beta to open Wynd?", "Couldn\u2019t open Wynd"},
         "Another version of Wynd is opening. Close it and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LockFixture f;
        f.fake.apps = {{4200, kBeta}};
        HeldByFlock holder(f.file(), "4200");
        ScriptedAlerts alerts(c.answers);
        EXPECT_EQ(channel_startup::acquire_with(f.context()), -1);
        std::vector<std::string> messages;
        for (const auto& a : alerts.shown()) messages.push_back(a.message);
        EXPECT_EQ(messages, c.messages);
        if (!c.last_detail.empty()) EXPECT_EQ(alerts.shown().back().detail, c.last_detail);
        EXPECT_EQ(testing::read_file(f.file()), "4200");
    }
}

TEST(SingleInstanceLock, LockHeldByThisVeryCopyGetsTheLaunchInstead) {
    struct Case {
        std::string name;
        std::string holder_identifier;
        bool same_folder;
        bool has_bundle;
        bool taken;                  // what the hand-off answers
        bool handed;                 // whether the hand-off is tried
        std::vector<std::string> messages;
    } cases[] = {
        {"same copy, taken", kSelf, true, true, true, true, {}},
        // The running copy did not take it (closing, hung): asked as any other.
        {"same copy, not taken", kSelf, true, true, false, true, {"Quit Wynd to open Wynd?"}},
        {"same identity in another folder", kSelf, false, true, true, false, {"Quit Wynd to open Wynd?"}},
        {"retired identity in the same folder", kBeta, true, true, true, false, {"Quit Wynd Beta to open Wynd?"}},
        {"this process runs from no bundle", kSelf, true, false, true, false, {"Quit Wynd to open Wynd?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LockFixture f;
        const auto own = f.dir / "Wynd.app";
        const auto other = f.dir / "other/Wynd.app";
        std::filesystem::create_directories(own);
        std::filesystem::create_directories(other);
        f.fake.apps = {{4200, c.holder_identifier, true, 0, false, 0, (c.same_folder ? own : other).string()}};
        HeldByFlock holder(f.file(), "4200");
        ScriptedAlerts alerts({ScriptedAlerts::button(1)});
        auto context = f.context();
        if (c.has_bundle) context.own_bundle = f.dir / "other/../Wynd.app";  // the same folder by another name
        std::vector<pid_t> handed;
        context.hand_off = [&](const RunningCopy& copy) {
            handed.push_back(copy.pid());
            return c.taken ? channel_startup::HandOff::taken : channel_startup::HandOff::refused;
        };
        bool locked = false;
        context.on_locked = [&] { locked = true; };
        EXPECT_EQ(channel_startup::acquire_with(context), -1);
        EXPECT_EQ(handed, c.handed ? std::vector<pid_t>{4200} : std::vector<pid_t>{});
        std::vector<std::string> messages;
        for (const auto& a : alerts.shown()) messages.push_back(a.message);
        EXPECT_EQ(messages, c.messages);
        EXPECT_FALSE(locked);
        EXPECT_FALSE(f.fake.apps[0].asked);
        EXPECT_EQ(testing::read_file(f.file()), "4200");
    }
}

TEST(SingleInstanceLock, ALaunchRefusedByAClosingCopyWaitsForTheLockAndRunsInItsPlace) {
    struct Case {
        std::string name;
        std::optional<int> released_after_steps;  // none: the lock stays held
        bool runs;
        int steps;  // 0.1 s turns of the loop
    } cases[] = {
        {"released while waiting", 7, true, 7},
        {"released at once", 0, true, 0},
        {"held for good", std::nullopt, false, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LockFixture f;
        const auto own = f.dir / "Wynd.app";
        std::filesystem::create_directories(own);
        f.fake.apps = {{4200, kSelf, true, 0, false, 0, own.string()}};
        std::optional<HeldByFlock> holder(std::in_place, f.file(), "4200");
        ScriptedAlerts alerts;
        auto context = f.context();
        context.own_bundle = own;
        int handed = 0;
        context.hand_off = [&](const RunningCopy&) {
            ++handed;
            if (c.released_after_steps == 0) holder.reset();
            return channel_startup::HandOff::closing;
        };
        context.turn_loop = [&, turn = context.turn_loop](std::chrono::milliseconds step) {
            turn(step);
            if (c.released_after_steps && f.turns >= *c.released_after_steps) holder.reset();
        };
        bool locked = false;
        context.on_locked = [&] { locked = true; };
        const int fd = channel_startup::acquire_with(context);
        EXPECT_EQ(handed, 1);
        EXPECT_EQ(f.turns, c.steps);
        EXPECT_EQ(locked, c.runs);
        // The closing copy is never asked to quit.
        EXPECT_FALSE(f.fake.apps[0].asked);
        std::vector<std::pair<std::string, std::string>> shown;
        for (const auto& a : alerts.shown()) shown.emplace_back(a.message, a.detail);
        if (c.runs) {
            ASSERT_GE(fd, 0);
            EXPECT_EQ(testing::read_file(f.file()), own_pid());
            EXPECT_TRUE(shown.empty());
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(testing::read_file(f.file()), "4200");
            EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                                 {"Couldn\u2019t open Wynd",
                                  "Another version of Wynd is starting. Close it and try again."}}));
        }
    }
}

TEST(SingleInstanceLock, WhatStartedOnceLockedEndsBeforeTheLockIsGivenUp) {
    LockFixture f;
    // A pid cannot be written into a FIFO (it cannot be truncated), yet it
    // can be opened and locked.
    std::filesystem::create_directories(f.file().parent_path());
    ASSERT_EQ(::mkfifo(f.file().c_str(), 0600), 0);
    ScriptedAlerts alerts;
    auto context = f.context();
    std::vector<std::string> steps;
    context.on_locked = [&] { steps.push_back("locked"); };
    context.on_lock_given_up = [&] {
        // Still held here: another open of the file cannot take it.
        const int other = ::open(f.file().c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        const bool held = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (other >= 0) ::close(other);
        steps.push_back(held ? "given up while held" : "given up after release");
    };
    EXPECT_EQ(channel_startup::acquire_with(context), -1);
    EXPECT_EQ(steps, (std::vector<std::string>{"locked", "given up while held"}));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Couldn\u2019t open Wynd");
}

// ---- real running copies ----------------------------------------------------

// Running copies count only processes with this process's HOME. Each test that
// starts real copies gets a HOME of its own, so tests running in parallel never
// see each other's copies.
void use_own_home(const std::filesystem::path& home) {
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
}

TEST(RunningCopies, FindsBundleProcessesByIdentifierAndPid) {
    testing::TempDir dir;
    use_own_home(dir.path() / "home");
    const auto bundle = testing::make_fake_bundle(dir.path(), "Wynd Nightly", kNightly);
    testing::FakeCopy copy(bundle, "");
    auto copies = channel_startup::proc_running_copies();
    auto found = copies->with_identifier(kNightly);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid(), copy.pid());
    EXPECT_EQ(found[0].bundle_path(), bundle.string());
    EXPECT_TRUE(copies->finished_launching(found[0]));
    EXPECT_TRUE(copies->with_identifier(kBeta).empty());
    auto by_pid = copies->with_pid(copy.pid());
    ASSERT_TRUE(by_pid.has_value());
    EXPECT_EQ(by_pid->bundle_identifier(), kNightly);
    EXPECT_FALSE(copies->with_pid(::getpid()).has_value());  // this test is no bundle
    EXPECT_FALSE(copies->with_pid(1).has_value());

    copies->terminate(*by_pid);
    for (int i = 0; i < 200 && !copies->terminated(*by_pid); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(copies->terminated(*by_pid));
}

TEST(SingleInstanceLock, RealCopyHoldingTheLockQuitsAndThisProcessTakesIt) {
    LockFixture f;
    use_own_home(f.home());
    const auto bundle = testing::make_fake_bundle(f.dir.path(), "Wynd", kSelf);
    std::filesystem::create_directories(f.file().parent_path());
    testing::FakeCopy copy(bundle, f.file());
    ASSERT_EQ(testing::read_file(f.file()), std::to_string(copy.pid()));
    ScriptedAlerts alerts({ScriptedAlerts::button(0)});
    const int fd = channel_startup::acquire_with(f.context(true));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Quit Wynd to open Wynd?");
    EXPECT_EQ(testing::read_file(f.file()), own_pid());
    ::close(fd);
}

TEST(SingleInstanceLock, RealRetiredCopyWithoutTheLockIsSweptAndCancelKeepsTheFile) {
    LockFixture f;
    use_own_home(f.home());
    const auto bundle = testing::make_fake_bundle(f.dir.path(), "Wynd Nightly", kNightly);
    testing::write_file(f.file(), "12345");
    testing::FakeCopy copy(bundle, "");
    ScriptedAlerts alerts({ScriptedAlerts::button(1)});
    EXPECT_EQ(channel_startup::acquire_with(f.context(true)), -1);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Quit Wynd Nightly to open Wynd?");
    EXPECT_EQ(testing::read_file(f.file()), "12345");
    EXPECT_TRUE(copy.running());
}

}  // namespace
}  // namespace wynd
