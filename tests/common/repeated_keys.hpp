#pragma once
// The page commands whose argument records refuse a key given twice, as a
// page sends them: for each, the arguments as JSON text with one key given
// twice, the refusal (the reader's message, which names the key), and the
// same arguments without the repeat, which pass. Each transport that
// carries page calls runs this one table: the page interface's transport
// messages (tests/shell), the headless control socket (tests/headless) and
// the GTK bridge (tests/gtk).

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/scoped_env.hpp"
#include "common/temp_dir.hpp"
#include "context/access_check.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "overlay/islands/islands.hpp"
#include "shell/app.hpp"

namespace wynd::testing {

struct RepeatedKeyCase {
    std::string command;
    std::string repeated;  // the arguments, one key given twice
    std::string refusal;   // the page's error
    std::string plain;     // the same arguments without the repeat
    shell::Json reply;     // members the reply to `plain` has (the whole reply when not an object)
};

// Whether `reply` has what `expected` asks: for an object, each of its
// members with an equal value; else an equal value.
inline bool has_members(const shell::Json& reply, const shell::Json& expected) {
    if (!expected.is_object()) return reply == expected;
    if (!reply.is_object()) return false;
    for (const auto& [key, value] : expected.items())
        if (!reply.contains(key) || reply.at(key) != value) return false;
    return true;
}

// A Folder with the file a.txt, a Downloads folder and the user's folders
// (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME) pointed into one temporary folder
// for the life of the object; make it before the application.
class RepeatedKeyFolders {
public:
    RepeatedKeyFolders() {
        std::filesystem::create_directories(downloads());
        std::filesystem::create_directories(dir_.path() / "config");
        std::filesystem::create_directories(folder());
        std::ofstream(folder() / "a.txt") << "alpha\n";
    }
    std::filesystem::path folder() const { return dir_.path() / "folder"; }
    std::filesystem::path downloads() const { return dir_.path() / "home" / "Downloads"; }

    std::vector<RepeatedKeyCase> cases() const {
        using shell::Json;
        const std::string cwd = Json(folder().string()).dump();
        const std::string bounds = R"("bounds":{"x":10,"y":40,"width":100,"height":40})";
        const std::string rect = R"("x":1,"y":2,"width":30,"height":40,"viewportWidth":500,"viewportHeight":400)";
        const std::string paths = R"("relativePaths":["a.txt"])";
        return {
            {"islands_publish", R"({"regions":[{"id":"chip",)" + bounds + R"(,"id":"other"}]})",
             R"(The member "id" occurs more than once.)", R"({"regions":[{"id":"chip",)" + bounds + "}]}",
             Json{{"placements", Json::array({{{"id", "chip"},
                                               {"bounds", {{"x", 10}, {"y", 40}, {"width", 100}, {"height", 40}}},
                                               {"ownerDisplay", "1"}}})}}},
            {"marlo_pane_update", R"({"update":{"mode":"close","session":"s1","session":"s2"}})",
             "The argument update of the command marlo_pane_update is not valid: duplicate field `session`",
             R"({"update":{"mode":"close","session":"s1"}})", nullptr},
            {"download_items",
             R"({"items":[{"cwd":)" + cwd + R"(,"relativePath":"a.txt","relativePath":"b.txt"}]})",
             "The argument items of the command download_items is not valid: The item 0 of items has the member "
             "\"relativePath\" more than once.",
             R"({"items":[{"cwd":)" + cwd + R"(,"relativePath":"a.txt"}]})",
             Json((downloads() / "Wynd downloads.zip").string())},
            {"quick_look_update", R"({"cwd":)" + cwd + "," + paths + R"(,"rect":{)" + rect + R"(,"width":31}})",
             "The argument rect of the command quick_look_update is not valid: duplicate field `rect.width`",
             R"({"cwd":)" + cwd + "," + paths + R"(,"rect":{)" + rect + "}}", nullptr},
        };
    }

private:
    TempDir dir_{"wynd-repeated-keys"};
    ScopedEnv home_{"HOME", (dir_.path() / "home").c_str()};
    ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").c_str()};
    ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "data").c_str()};
};

// Every command wired, as the desktop wires them (once per process).
inline void wire_all_commands() {
    if (auto wired = dispatch::register_all_commands(); !wired) throw std::runtime_error(wired.error());
}

// A builder whose application answers page calls as the desktop's does:
// the grant check of the build's own grant table, then the update-required
// gate and the dispatcher. Bind `binding` once the application is built.
inline shell::Builder desktop_builder(const std::shared_ptr<AppBinding>& binding) {
    shell::Builder builder;
    builder.invoke_handler(commands(binding))
        .access_check(context::make_access_check(std::shared_ptr<const context::GrantTable>(
            &context::builtin_grant_table(), [](const context::GrantTable*) {})));
    return builder;
}

// Readies the application for the table: the island host knows the calling
// window `window` as a frame on one display. Main thread.
inline void ready_for_repeated_keys(const shell::AppHandle& app) {
    app.manage<islands::Islands>();
    const islands::geometry::Display display{"1", {0, 0, 1440, 900}, {0, 25, 1440, 875}};
    islands::topology(app, {display}, {{"window", "1"}});
}

}  // namespace wynd::testing
