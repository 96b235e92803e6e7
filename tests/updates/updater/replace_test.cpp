// Replacing a bundle folder with a real gzip tar (written by Python's
// tarfile) signed at test time with the real minisign.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "common/minisign.hpp"
#include "common/temp_dir.hpp"
#include "updates/install_location/macos.hpp"
#include "updates/updater/replace.hpp"

namespace wynd::updater {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* kPacker = R"PY(
import io, json, sys, tarfile
layout = json.loads(open(sys.argv[1]).read())
mode = "w:gz" if layout.get("gzip", True) else "w"
with tarfile.open(sys.argv[2], mode, format=tarfile.PAX_FORMAT) as tar:
    for e in layout["entries"]:
        info = tarfile.TarInfo(e["name"])
        info.mode = e.get("mode", 0o644)
        kind = e.get("type", "file")
        if kind == "file":
            data = e.get("data", "").encode()
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
            continue
        info.type = {"dir": tarfile.DIRTYPE, "link": tarfile.SYMTYPE, "hard": tarfile.LNKTYPE,
                     "fifo": tarfile.FIFOTYPE, "char": tarfile.CHRTYPE}[kind]
        info.linkname = e.get("target", "")
        if kind == "char":
            info.devmajor, info.devminor = 1, 3
        tar.addfile(info)
)PY";

int run(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string plist(const std::string& executable, const std::string& version) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleExecutable</key><string>)" +
           executable + R"(</string>
<key>CFBundleIdentifier</key><string>com.wynd.desktop</string>
<key>CFBundleShortVersionString</key><string>)" +
           version + R"(</string>
</dict></plist>
)";
}

// The entries of a good bundle named `top`, with `files` extra files.
json bundle_entries(const std::string& top, const std::string& version, int files = 0) {
    json entries = json::array();
    entries.push_back({{"name", top + "/"}, {"type", "dir"}, {"mode", 0755}});
    entries.push_back({{"name", top + "/Contents/"}, {"type", "dir"}, {"mode", 0755}});
    entries.push_back({{"name", top + "/Contents/Info.plist"}, {"data", plist("wynd-desktop", version)}});
    entries.push_back({{"name", top + "/Contents/MacOS/wynd-desktop"}, {"data", "#!/bin/sh\necho " + version + "\n"}, {"mode", 0755}});
    entries.push_back({{"name", top + "/Contents/Resources/current"}, {"type", "link"}, {"target", "../MacOS/wynd-desktop"}});
    for (int i = 0; i < files; ++i)
        entries.push_back({{"name", top + "/Contents/Resources/part-" + std::to_string(i)},
                           {"data", std::string(16 * 1024, static_cast<char>('a' + i % 26))}});
    return entries;
}

class ReplaceBundle : public ::testing::Test {
protected:
    void SetUp() override {
        write(dir.path() / "pack.py", kPacker);
        make_old_bundle();
        old_manifest = manifest();
    }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    void make_old_bundle() {
        std::error_code ignored;
        fs::remove_all(bundle(), ignored);
        write(bundle() / "Contents/Info.plist", plist("wynd-desktop", "1.0.0"));
        write(bundle() / "Contents/MacOS/wynd-desktop", "#!/bin/sh\necho old\n");
        fs::permissions(bundle() / "Contents/MacOS/wynd-desktop", fs::perms(0755));
        write(bundle() / "Contents/Resources/only-in-old", "old");
    }

    fs::path bundle() const { return dir.path() / "apps" / "Wynd.app"; }

    std::string manifest() const {
        auto text = install_location::macos::bundle_manifest(bundle());
        return text ? *text : "unreadable: " + text.error();
    }

    // Packs `entries` and answers the archive's bytes.
    std::string pack(const json& entries, bool gzip = true) {
        const auto layout = dir.path() / "layout.json";
        write(layout, json{{"entries", entries}, {"gzip", gzip}}.dump());
        const auto out = dir.path() / "update.tar.gz";
        EXPECT_EQ(run({"python3", (dir.path() / "pack.py").string(), layout.string(), out.string()}), 0);
        return testing::read_whole_file(out);
    }

    ReleaseRecord signed_for(const std::string& bytes, const std::string& version, const std::string& signed_version) {
        ReleaseRecord record;
        record.version = version;
        record.url = "https://updates.invalid/wynd.tar.gz";
        record.signature = base::base64_encode(key.sign(bytes, false, "timestamp:1\tfile:wynd.tar.gz\tversion:" + signed_version));
        return record;
    }

    Status replace(const std::string& bytes, const ReleaseRecord& record) {
        return replace_bundle(bundle(), record, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                              key.settings_key());
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(bundle().parent_path())) {
            const auto name = item.path().filename().string();
            if (name.starts_with(".Wynd.app.update.")) names.push_back(name);
        }
        return names;
    }

    testing::TempDir dir{"wynd-replace"};
    testing::MinisignPair key;
    std::string old_manifest;
};

TEST_F(ReplaceBundle, PutsTheArchivesTopFolderInPlaceOfTheBundleAndRemovesTheOldTree) {
    const auto bytes = pack(bundle_entries("Wynd.app", "1.1.0"));
    ASSERT_TRUE(replace(bytes, signed_for(bytes, "1.1.0", "1.1.0")));
    EXPECT_EQ(testing::read_whole_file(bundle() / "Contents/MacOS/wynd-desktop"), "#!/bin/sh\necho 1.1.0\n");
    EXPECT_FALSE(fs::exists(bundle() / "Contents/Resources/only-in-old"));
    EXPECT_EQ(fs::read_symlink(bundle() / "Contents/Resources/current"), "../MacOS/wynd-desktop");
    EXPECT_EQ(fs::status(bundle() / "Contents/MacOS/wynd-desktop").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ReplaceBundle, RefusesUnsafeArchivesAndLeavesTheBundleUntouched) {
    const auto good = bundle_entries("Wynd.app", "1.1.0");
    const auto with = [&](json extra) {
        json entries = good;
        entries.push_back(std::move(extra));
        return entries;
    };
    json no_executable = good;
    no_executable[2]["data"] = plist("missing", "1.1.0");
    json not_runnable = good;
    not_runnable[3]["mode"] = 0644;
    json through_link = with({{"name", "Wynd.app/Contents/d"}, {"type", "link"}, {"target", "MacOS"}});
    through_link.push_back({{"name", "Wynd.app/Contents/d/x"}, {"data", "x"}});
    struct Case {
        const char* what;
        json entries;
        std::string expected;  // a part of the error
        bool gzip = true;
        std::string signed_version = "1.1.0";
    };
    const std::vector<Case> cases = {
        {"signed for another version", good, "version", true, "1.0.9"},
        {"absolute name", with({{"name", "/tmp/wynd-evil"}, {"data", "x"}}), "unsafe name"},
        {"dot-dot", with({{"name", "Wynd.app/../evil"}, {"data", "x"}}), "unsafe name"},
        {"two top folders", with({{"name", "Other.app/x"}, {"data", "x"}}), "more than one top folder"},
        {"top folder not a bundle", bundle_entries("Wynd", "1.1.0"), "not an application bundle"},
        {"hard link", with({{"name", "Wynd.app/Contents/h"}, {"type", "hard"}, {"target", "Wynd.app/Contents/Info.plist"}}), "hard link"},
        {"fifo", with({{"name", "Wynd.app/Contents/f"}, {"type", "fifo"}}), "not a file, folder or link"},
        {"device", with({{"name", "Wynd.app/Contents/c"}, {"type", "char"}}), "not a file, folder or link"},
        {"link climbing out", with({{"name", "Wynd.app/Contents/l"}, {"type", "link"}, {"target", "../../x"}}), "outside the bundle"},
        {"absolute link", with({{"name", "Wynd.app/Contents/l"}, {"type", "link"}, {"target", "/etc/passwd"}}), "outside the bundle"},
        {"climb after descending", with({{"name", "Wynd.app/Contents/l"}, {"type", "link"}, {"target", "MacOS/../../.."}}), "outside the bundle"},
        {"write through a link", through_link, "through a link"},
        {"setuid", with({{"name", "Wynd.app/Contents/s"}, {"data", "x"}, {"mode", 04755}}), "set-id or sticky"},
        {"setgid", with({{"name", "Wynd.app/Contents/g"}, {"data", "x"}, {"mode", 02755}}), "set-id or sticky"},
        {"sticky folder", with({{"name", "Wynd.app/Contents/t/"}, {"type", "dir"}, {"mode", 01777}}), "set-id or sticky"},
        {"no executable", no_executable, "executable is missing"},
        {"executable not runnable", not_runnable, "cannot run"},
        {"not compressed", good, "gzip", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = pack(c.entries, c.gzip);
        auto replaced = replace(bytes, signed_for(bytes, "1.1.0", c.signed_version));
        ASSERT_FALSE(replaced);
        EXPECT_NE(replaced.error().find(c.expected), std::string::npos) << replaced.error();
        EXPECT_EQ(manifest(), old_manifest);
        EXPECT_TRUE(leftovers().empty());
        EXPECT_FALSE(fs::exists("/tmp/wynd-evil"));
        EXPECT_FALSE(fs::exists(dir.path() / "apps" / "evil"));
        EXPECT_FALSE(fs::exists(dir.path() / "x"));
    }
}

TEST_F(ReplaceBundle, ClearsWhatDeadProcessesLeftAndKeepsWhatRunningOnesUse) {
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const auto of_dead = bundle().parent_path() / (".Wynd.app.update." + std::to_string(dead));
    const auto of_living = bundle().parent_path() / (".Wynd.app.update." + std::to_string(::getppid()));
    write(of_dead / "Contents/x", "half");
    write(of_living / "Contents/x", "busy");
    clear_update_leftovers(bundle());
    EXPECT_FALSE(fs::exists(of_dead));
    EXPECT_TRUE(fs::exists(of_living));
    fs::remove_all(of_living);
}

// A process replacing the bundle is killed at random moments: the bundle's
// path always holds the old or the new bundle whole, and the next attempt
// clears what the killed one left beside it.
TEST_F(ReplaceBundle, AKillAtAnyMomentLeavesTheOldOrTheNewBundleWhole) {
    const auto bytes = pack(bundle_entries("Wynd.app", "1.1.0", 20));
    const auto record = signed_for(bytes, "1.1.0", "1.1.0");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(replace(bytes, record));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    const auto new_manifest = manifest();
    ASSERT_NE(new_manifest, old_manifest);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> moment(0, took.count() * 12 / 10);
    int old_seen = 0;
    int new_seen = 0;
    for (int round = 0; round < 40; ++round) {
        make_old_bundle();
        const pid_t child = ::fork();
        if (child == 0) {
            auto done = replace(bytes, record);
            ::_exit(done ? 0 : 1);
        }
        ::usleep(static_cast<useconds_t>(moment(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const auto now = manifest();
        ASSERT_TRUE(now == old_manifest || now == new_manifest) << "round " << round << ":\n" << now;
        (now == old_manifest ? old_seen : new_seen) += 1;
    }
    RecordProperty("old", old_seen);
    RecordProperty("new", new_seen);
    make_old_bundle();
    ASSERT_TRUE(replace(bytes, record));
    EXPECT_EQ(manifest(), new_manifest);
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace wynd::updater
