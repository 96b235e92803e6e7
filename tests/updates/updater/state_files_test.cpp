// The updater's state files: the exact bytes of every record, the readers
// over their edge cases, and the one writer that `save_state` and the policy
// cache share (its texts, its modes, its syncs under strace, and a writer
// killed at random points).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/child_process.hpp"
#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "updates/update_policy/policy.hpp"
#include "updates/updater/state_files.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {
namespace {

namespace fs = std::filesystem;
using wynd::testing::read_whole_file;
using wynd::testing::TempDir;

const Preference kPreferenceA{"beta", false, true};
const Preference kPreferenceB{"stable", true, false};
const update_policy::Envelope kEnvelopeA{1, "cGF5bG9hZCBB", "c2lnbmF0dXJlIEE="};
const update_policy::Envelope kEnvelopeB{1, "cGF5bG9hZCBC", "c2lnbmF0dXJlIEI="};

// Both writers once each into `dir`, for the process that strace watches.
void write_both(const fs::path& dir, bool second) {
    (void)save_state(dir / "update-channel.json", preference_json(second ? kPreferenceB : kPreferenceA));
    (void)update_policy::save(dir / "update-policy-stable.json", second ? kEnvelopeB : kEnvelopeA);
}

// Started with WYND_TEST_WRITE_STATE_ONCE=<folder>, this test program only
// writes both files there and exits.
struct WriteOnceEntry {
    WriteOnceEntry() {
        if (const char* dir = std::getenv("WYND_TEST_WRITE_STATE_ONCE")) {
            write_both(dir, false);
            std::_Exit(0);
        }
    }
} write_once_entry;

TEST(StateFiles, RecordsAreWrittenAsTheseExactBytes) {
    EXPECT_EQ(preference_json(kPreferenceA), R"({"selected":"beta","pending":false,"explicit":true})");
    EXPECT_EQ(installed_build_json({"stable", "0.1.8"}), R"({"channel":"stable","version":"0.1.8"})");
    EXPECT_EQ(nightly_migration_json(MigrationSettled{}), R"("Settled")");
    const auto beta = base::SemVer::parse("0.2.0-beta.1").value();
    EXPECT_EQ(nightly_migration_json(MigrationPending{beta, "0.2.0-nightly.4", std::nullopt}),
              R"({"Pending":{"beta":"0.2.0-beta.1","nightly":"0.2.0-nightly.4"}})");
    EXPECT_EQ(nightly_migration_json(MigrationPending{beta, "0.2.0-nightly.4", "0.2.0-nightly.5"}),
              R"({"Pending":{"beta":"0.2.0-beta.1","nightly":"0.2.0-nightly.4","emergency_nightly":"0.2.0-nightly.5"}})");
    EXPECT_EQ(update_policy::Envelope({1, "cA==", "cw=="}).json(),
              R"({"envelopeVersion":1,"payload":"cA==","signature":"cw=="})");
}

TEST(StateFiles, ReadersFollowTheirRules) {
    const auto beta = base::SemVer::parse("0.2.0-beta.1").value();
    const NightlyMigration pending{MigrationPending{beta, "n", std::nullopt}};
    const NightlyMigration emergency{MigrationPending{beta, "n", "e"}};
    const NightlyMigration settled{MigrationSettled{}};
    struct Case {
        const char* text;
        std::optional<Preference> preference;
        std::optional<InstalledBuild> installed;
        std::optional<NightlyMigration> migration;
    } cases[] = {
        // update-channel.json
        {R"({"selected":"beta","pending":false})", Preference{"beta", false, false}, {}, {}},
        {R"({"selected":"beta","pending":true,"explicit":true,"note":1,"note":2})", Preference{"beta", true, true}, {}, {}},
        {R"({"selected":"beta","pending":false,"explicit":false})", Preference{"beta", false, false}, {}, {}},
        {R"({"selected":"beta"})", {}, {}, {}},
        {R"({"selected":"beta","pending":false,"selected":"stable"})", {}, {}, {}},
        {" \n{\"selected\":\"beta\",\"pending\":false}\n  \n", Preference{"beta", false, false}, {}, {}},
        {R"({"selected":"beta","pending":false} {})", {}, {}, {}},
        // update-install.json
        {R"({"channel":"stable","version":"0.1.8"})", {}, InstalledBuild{"stable", "0.1.8"}, {}},
        {R"({"channel":"dev","version":"0.1.8-x","built":7})", {}, InstalledBuild{"dev", "0.1.8-x"}, {}},
        {R"({"channel":"stable"})", {}, {}, {}},
        {R"({"channel":"stable","version":"0.1.8","version":"0.1.9"})", {}, {}, {}},
        {R"({"channel":"stable","version":8})", {}, {}, {}},
        {"{\"channel\":\"stable\",\"version\":\"0.1.8\"}\n", {}, InstalledBuild{"stable", "0.1.8"}, {}},
        {R"({"channel":"stable","version":"0.1.8"}{})", {}, {}, {}},
        // nightly-launch-migration.json
        {R"("Settled")", {}, {}, settled},
        {R"({"Settled":null})", {}, {}, settled},
        {" \"Settled\"\n", {}, {}, settled},
        {R"("Pending")", {}, {}, {}},
        {R"("Other")", {}, {}, {}},
        {R"({"Settled":{}})", {}, {}, {}},
        {R"({"Pending":{"beta":"0.2.0-beta.1","nightly":"n"}})", {}, {}, pending},
        {R"({"Pending":{"beta":"0.2.0-beta.1","nightly":"n","emergency_nightly":null,"x":1}})", {}, {}, pending},
        {R"({"Pending":{"beta":"0.2.0-beta.1","nightly":"n","emergency_nightly":"e"}})", {}, {}, emergency},
        {R"({"Pending":["0.2.0-beta.1","n"]})", {}, {}, pending},
        {R"({"Pending":["0.2.0-beta.1","n","e"]})", {}, {}, emergency},
        {R"({"Pending":["0.2.0-beta.1"]})", {}, {}, {}},
        {R"({"Pending":["0.2.0-beta.1","n","e","f"]})", {}, {}, {}},
        {R"({"Pending":{"beta":"0.2","nightly":"n"}})", {}, {}, {}},
        {R"({"Pending":{"nightly":"n"}})", {}, {}, {}},
        {R"({"Pending":{"beta":"0.2.0-beta.1","nightly":"n","beta":"0.2.0-beta.2"}})", {}, {}, {}},
        {R"({"Pending":{"beta":"0.2.0-beta.1","nightly":"n"},"Settled":null})", {}, {}, {}},
        {R"({"Settled":null,"Settled":null})", {}, {}, {}},
        {R"("Settled" "Settled")", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto preference = parse_preference(c.text);
        const auto installed = parse_installed_build(c.text);
        const auto migration = parse_nightly_migration(c.text);
        EXPECT_EQ(preference.has_value(), c.preference.has_value()) << (preference ? "" : preference.error());
        if (preference && c.preference) {
            EXPECT_EQ(*preference, *c.preference);
        }
        EXPECT_EQ(installed.has_value(), c.installed.has_value()) << (installed ? "" : installed.error());
        if (installed && c.installed) {
            EXPECT_EQ(*installed, *c.installed);
        }
        EXPECT_EQ(migration.has_value(), c.migration.has_value()) << (migration ? "" : migration.error());
        if (migration && c.migration) {
            EXPECT_TRUE(*migration == *c.migration);
            // What is read is written back as read.
            EXPECT_TRUE(parse_nightly_migration(nightly_migration_json(*migration)).value() == *migration);
        }
    }
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StateFiles, WritersCreateFoldersKeepOwnerOnlyAndSayWhatFailed) {
    TempDir dir;
    const auto config = dir.path() / "a" / "b";
    const mode_t old_mask = ::umask(0);
    write_both(config, false);
    ::umask(old_mask);
    EXPECT_EQ(names_in(config), (std::vector<std::string>{"update-channel.json", "update-policy-stable.json"}));
    EXPECT_EQ(read_whole_file(config / "update-channel.json"), preference_json(kPreferenceA));
    EXPECT_EQ(read_whole_file(config / "update-policy-stable.json"), kEnvelopeA.json());
    for (const auto& name : names_in(config)) {
        struct stat st {};
        ASSERT_EQ(::stat((config / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }

    // A path without a folder: each caller's own sentence.
    const auto no_folder = save_state("update-channel.json", "{}");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "Update preferences have no directory.");
    const auto no_config = update_policy::save("update-policy-stable.json", kEnvelopeA);
    ASSERT_FALSE(no_config);
    EXPECT_EQ(no_config.error(), "Policy has no configuration directory.");

    // A target that is a folder: the rename fails, nothing is left behind.
    const auto target = config / "update-install.json";
    fs::create_directories(target / "inside");
    const auto onto_folder = save_state(target, installed_build_json({"stable", "0.1.8"}));
    ASSERT_FALSE(onto_folder);
    const std::string moved = "Could not move " + config.string() + "/.tmp";
    const std::string over = " over " + target.string() + ": Is a directory";
    EXPECT_TRUE(onto_folder.error().starts_with(moved) && onto_folder.error().ends_with(over)) << onto_folder.error();
    const auto policy_onto_folder = update_policy::save(target, kEnvelopeA);
    ASSERT_FALSE(policy_onto_folder);
    EXPECT_TRUE(policy_onto_folder.error().starts_with(moved) && policy_onto_folder.error().ends_with(over))
        << policy_onto_folder.error();
    EXPECT_EQ(names_in(config),
              (std::vector<std::string>{"update-channel.json", "update-install.json", "update-policy-stable.json"}));

    // A folder that cannot be made: named, with the system's text.
    const auto blocked = save_state(config / "update-channel.json" / "x.json", "{}");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(),
              "Could not create the folder " + (config / "update-channel.json").string() + ": Not a directory");
}

// Saving what the file already holds leaves the file (and its inode) alone;
// any other content replaces it.
TEST(StateFiles, SavingTheSameContentLeavesTheFileAlone) {
    TempDir dir;
    const auto path = dir.path() / "config" / "update-install.json";
    const auto inode = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const std::string first = installed_build_json({"stable", "0.1.8"});
    ASSERT_TRUE(save_state(path, first));
    const ino_t written = inode();
    ASSERT_TRUE(save_state(path, first));
    EXPECT_EQ(inode(), written);
    const std::string second = installed_build_json({"stable", "0.1.9"});
    ASSERT_TRUE(save_state(path, second));
    EXPECT_NE(inode(), written);
    EXPECT_EQ(read_whole_file(path), second);
}

// Under strace, each write syncs its temporary file, renames it over the
// target and then syncs the folder.
TEST(StateFiles, EachWriteSyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    TempDir dir;
    const auto trace = dir.path() / "trace.txt";
    const auto config = dir.path() / "config";
    fs::create_directories(config);
    const std::vector<std::string> args{"strace", "-f", "-y", "-qq", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2",
                                        "-o", trace.string(), fs::read_symlink("/proc/self/exe").string()};
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("WYND_TEST_WRITE_STATE_ONCE", config.c_str(), 1);
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp("strace", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "strace status " << status;

    // One event per line: "file" (a sync of a temporary file), "folder" (a
    // sync of the config folder) or "rename <target>".
    std::vector<std::string> events;
    const std::string text = read_whole_file(trace);
    std::istringstream lines(text);
    const std::regex sync(R"(f(data)?sync\(\d+<([^>]*)>\) += 0)");
    const std::regex rename(R"re(rename(at2?)?\(.*"([^"]*)".*\) += 0)re");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, sync)) {
            const fs::path synced = m[2].str();
            if (synced == config) events.push_back("folder");
            else if (synced.parent_path() == config && synced.filename().string().starts_with(".tmp"))
                events.push_back("file");
            else events.push_back("other sync " + synced.string());
        } else if (std::regex_search(line, m, rename)) {
            events.push_back("rename " + fs::path(m[2].str()).filename().string());
        }
    }
    EXPECT_EQ(events, (std::vector<std::string>{"file", "rename update-channel.json", "folder", "file",
                                                "rename update-policy-stable.json", "folder"}))
        << text;
}

// A writer killed at random points, many times: both files always hold one
// of the two documents whole; at most stray temporary files lie beside them.
TEST(StateFiles, WriterKilledAtRandomLeavesOneOfTheTwoDocuments) {
    TempDir dir;
    const auto config = dir.path() / "config";
    write_both(config, false);
    const std::string channel_docs[] = {preference_json(kPreferenceA), preference_json(kPreferenceB)};
    const std::string policy_docs[] = {kEnvelopeA.json(), kEnvelopeB.json()};
    std::mt19937 random(31);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    for (int round = 0; round < 150; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (bool second = true;; second = !second) write_both(config, second);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        const auto channel = read_whole_file(config / "update-channel.json");
        EXPECT_TRUE(channel == channel_docs[0] || channel == channel_docs[1]) << "round " << round << ": " << channel;
        EXPECT_TRUE(parse_preference(channel)) << channel;
        const auto cached = read_whole_file(config / "update-policy-stable.json");
        EXPECT_TRUE(cached == policy_docs[0] || cached == policy_docs[1]) << "round " << round << ": " << cached;
        for (const auto& name : names_in(config)) {
            EXPECT_TRUE(name == "update-channel.json" || name == "update-policy-stable.json" || name.starts_with(".tmp"))
                << name;
        }
    }
}

}  // namespace
}  // namespace wynd::updater
