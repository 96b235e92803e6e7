#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "main/startup/identity_migration.hpp"
#include "common/temp_dir.hpp"
#include "common/files.hpp"

namespace wynd::migration_test {
namespace {

constexpr const char* kSelf = "com.wynd.desktop";
constexpr const char* kBeta = "com.wynd.desktop.beta";
constexpr const char* kNightly = "com.wynd.desktop.nightly";

void web_data(const std::filesystem::path& home, const std::string& id) {
    std::filesystem::create_directories(home / "Library/WebKit" / id / "WebsiteData");
}

std::string entry(const std::string& retired) {
    return R"({"at":"2026-01-01T00:00:00Z","channel":"stable","retired":[)" + retired + "]}";
}

MigrationFacts facts_for(const testing::TempDir& dir) {
    MigrationFacts facts;
    facts.stable_identifier = kSelf;
    facts.configured_identifier = kSelf;
    facts.home = dir / "home";
    facts.runtime_folder = dir / "home/.wynd/runtime";
    facts.retired = std::vector<std::optional<std::string>>{kBeta, kNightly};
    return facts;
}

TEST(IdentityMigration, PendingCheckFixtures) {
    const std::string both = std::string("\"") + kBeta + "\",\"" + kNightly + "\"";
    const std::string beta_only = std::string("\"") + kBeta + "\"";
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path& home, MigrationFacts&)> setup;
        bool pending;
    };
    auto marker = [](const std::filesystem::path& home, const std::string& text) {
        testing::write_file(home / ".wynd/runtime/identity-migration-v1.json", text);
    };
    const std::vector<Case> cases = {
        {"no retired web data", [](auto&, auto&) {}, false},
        {"web data, no marker", [](auto& home, auto&) { web_data(home, kBeta); }, true},
        {"both migrated",
         [&](auto& home, auto&) {
             web_data(home, kBeta);
             web_data(home, kNightly);
             marker(home, R"({"completed":{")" + std::string(kSelf) + "\":" + entry(both) + "}}");
         },
         false},
        {"only one of two migrated",
         [&](auto& home, auto&) {
             web_data(home, kBeta);
             web_data(home, kNightly);
             marker(home, R"({"completed":{")" + std::string(kSelf) + "\":" + entry(beta_only) + "}}");
         },
         true},
        {"empty retired list",
         [&](auto& home, auto&) {
             web_data(home, kBeta);
             marker(home, R"({"completed":{")" + std::string(kSelf) + "\":" + entry("") + "}}");
         },
         true},
        {"identity folder is a symbolic link to a folder",
         [](auto& home, auto&) {
             std::filesystem::create_directories(home / "elsewhere/WebsiteData");
             std::filesystem::create_directories(home / "Library/WebKit");
             std::filesystem::create_directory_symlink(home / "elsewhere", home / "Library/WebKit" / kBeta);
         },
         true},
        {"relative data root",
         [&](auto& home, MigrationFacts& f) {
             web_data(home, kBeta);
             marker(home, R"({"completed":{")" + std::string(kSelf) + "\":" + entry(beta_only) + "}}");
             f.runtime_folder.reset();
         },
         true},
        {"oversized marker",
         [&](auto& home, auto&) {
             web_data(home, kBeta);
             std::string text = R"({"completed":{")" + std::string(kSelf) + "\":" + entry(beta_only) + "}}";
             text.resize(65537, ' ');
             marker(home, text);
         },
         true},
        {"marker of exactly 64 KiB is read",
         [&](auto& home, auto&) {
             web_data(home, kBeta);
             std::string text = R"({"completed":{")" + std::string(kSelf) + "\":" + entry(beta_only) + "}}";
             text.resize(65536, ' ');
             marker(home, text);
         },
         false},
        {"repeated record member",
         [&](auto& home, auto&) {
             web_data(home, kBeta);
             marker(home, R"({"completed":{")" + std::string(kSelf) +
                              R"(":{"at":"x","at":"y","channel":"stable","retired":[")" + kBeta + "\"]}}}");
         },
         true},
        {"repeated bundle identifier in completed: the later wins (migrated)",
         [&](auto& home, auto&) {
             web_data(home, kBeta);
             marker(home, R"({"completed":{")" + std::string(kSelf) + "\":" + entry("") + ",\"" + kSelf +
                              "\":" + entry(beta_only) + "}}");
         },
         false},
        {"repeated bundle identifier in completed: the later wins (not migrated)",
         [&](auto& home, auto&) {
             web_data(home, kBeta);
             marker(home, R"({"completed":{")" + std::string(kSelf) + "\":" + entry(beta_only) + ",\"" + kSelf +
                              "\":" + entry("") + "}}");
         },
         true},
        {"undeclared member",
         [&](auto& home, auto&) {
             web_data(home, kBeta);
             marker(home, R"({"completed":{")" + std::string(kSelf) + "\":" + entry(beta_only) + "},\"extra\":1}");
         },
         true},
        {"other entry with an empty at",
         [&](auto& home, auto&) {
             web_data(home, kBeta);
             marker(home, R"({"completed":{")" + std::string(kSelf) + "\":" + entry(beta_only) +
                              R"(,"other":{"at":"","channel":"beta","retired":[]}}})");
         },
         true},
        {"marker is a symbolic link",
         [&](auto& home, auto&) {
             web_data(home, kBeta);
             testing::write_file(home / "real.json",
                              R"({"completed":{")" + std::string(kSelf) + "\":" + entry(beta_only) + "}}");
             std::filesystem::create_directories(home / ".wynd/runtime");
             std::filesystem::create_symlink(home / "real.json", home / ".wynd/runtime/identity-migration-v1.json");
         },
         true},
        {"marker is a FIFO (does not block)",
         [](auto& home, auto&) {
             web_data(home, kBeta);
             std::filesystem::create_directories(home / ".wynd/runtime");
             ASSERT_EQ(::mkfifo((home / ".wynd/runtime/identity-migration-v1.json").c_str(), 0600), 0);
         },
         true},
        {"WebsiteData is a file", [](auto& home, auto&) {
             testing::write_file(home / "Library/WebKit" / kBeta / "WebsiteData", "");
         },
         true},
        {"stable identifier differs: nothing examined",
         [](auto& home, MigrationFacts& f) {
             web_data(home, kBeta);
             f.stable_identifier = "com.other";
         },
         false},
        {"retired not an object",
         [](auto& home, MigrationFacts& f) {
             web_data(home, kBeta);
             f.retired.reset();
         },
         false},
        {"no home", [](auto&, MigrationFacts& f) { f.home.reset(); }, false},
        {"invalid UTF-8 marker",
         [&](auto& home, auto&) {
             web_data(home, kBeta);
             marker(home, "{\"completed\":{\"\xff\":" + entry("") + "}}");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        auto facts = facts_for(dir);
        std::filesystem::create_directories(*facts.home);
        c.setup(*facts.home, facts);
        EXPECT_EQ(identity_migration_pending_with(facts), c.pending);
    }
}

TEST(IdentityMigration, DataRootFollowsTheEnvironment) {
    ::unsetenv("WYND_DATA_ROOT");
    EXPECT_EQ(runtime_data_folder("/home/me"), std::filesystem::path("/home/me/.wynd/runtime"));
    ::setenv("WYND_DATA_ROOT", "/data/root", 1);
    EXPECT_EQ(runtime_data_folder("/home/me"), std::filesystem::path("/data/root/runtime"));
    ::setenv("WYND_DATA_ROOT", "relative/root", 1);
    EXPECT_EQ(runtime_data_folder("/home/me"), std::nullopt);
    ::setenv("WYND_DATA_ROOT", "", 1);
    EXPECT_EQ(runtime_data_folder("/home/me"), std::nullopt);
    ::unsetenv("WYND_DATA_ROOT");
}

}  // namespace
}  // namespace wynd::migration_test
