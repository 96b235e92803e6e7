// The canvas pane's page scripts as the desktop builds them, run under Node
// in fresh page contexts (page_scripts_harness.mjs): focus, read, tools and
// sign-in, each over its edge cases and failure rows.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "canvas/marlo_pane/page_requests.hpp"
#include "canvas/marlo_pane/scripts.hpp"
#include "canvas/marlo_pane/sign_in.hpp"
#include "common/temp_dir.hpp"

namespace wynd::marlo_pane::mac {
namespace {

using Json = nlohmann::ordered_json;

Json input() { return Json{{"origin", "https://editor.test"}, {"path", "/projects/p1"}, {"project", "p1"}}; }

std::string focus_script(const std::string& node) {
    auto in = input();
    in["nodeId"] = node;
    return script_text("focus", "_focusCanvas", in);
}
std::string read_script(const Json& ids) {
    auto in = input();
    in["ids"] = ids;
    return script_text("read", "_readCanvas", in);
}
std::string tools_script(const Json& request) {
    auto in = input();
    in["request"] = request;
    return script_text("tools", "_useCanvasTools", in);
}
Json call(std::string name, Json arguments) {
    return Json{{"action", "call"}, {"name", std::move(name)}, {"arguments", std::move(arguments)}};
}

TEST(PageScripts, TheScriptIsThePreludeTheKindAndOneCallLine) {
    auto in = input();
    in["nodeId"] = "n\"1\u00e9";
    const std::string text = script_text("focus", "_focusCanvas", in);
    EXPECT_TRUE(text.starts_with(std::string(marlo_pane::script("prelude")) + "\n" + std::string(marlo_pane::script("focus")) + "\n"));
    EXPECT_TRUE(text.ends_with(
        "\nreturn await _focusCanvas(JSON.parse(\"{\\\"origin\\\":\\\"https://editor.test\\\",\\\"path\\\":"
        "\\\"/projects/p1\\\",\\\"project\\\":\\\"p1\\\",\\\"nodeId\\\":\\\"n\\\\\\\"1\u00e9\\\"}\"));"))
        << text.substr(text.rfind('\n'));
    auto sign_in = sign_in_script("https://editor.test:8443", "t\"k");
    EXPECT_TRUE(sign_in.script.ends_with(
        "\nreturn await _signInPane(JSON.parse(\"{\\\"origin\\\":\\\"https://editor.test:8443\\\",\\\"ticket\\\":\\\"t\\\\\\\"k\\\"}\"));"));
    EXPECT_EQ(sign_in.shown.find("t\\\\\\\"k"), std::string::npos);
    EXPECT_NE(sign_in.shown.find("\\\"ticket\\\":\\\"<ticket>\\\""), std::string::npos);
}

TEST(PageScripts, EveryKindAnswersItsCasesUnderNode) {
    const Json all_ids = Json::array({"a", "b", "c"});
    const Json one_id = Json::array({"a"});
    const Json plain_call = call("marlo_get_canvas", Json::object());
    Json scripts = Json::object();
    for (const char* name : {"focus_applied", "focus_trailing_slash", "focus_other_origin", "focus_other_path",
                             "focus_in_a_frame", "focus_bypass_query", "focus_no_registry", "focus_navigator_registry",
                             "focus_throws_not_initialized", "focus_throws_transition", "focus_throws_measured",
                             "focus_tool_not_registered", "focus_tool_missing", "focus_throws_text", "focus_throws_other",
                             "focus_refused", "focus_reason_pending", "focus_error_text", "focus_applied_but_error"})
        scripts[name] = focus_script("n1");
    scripts["read_some"] = read_script(all_ids);
    for (const char* name : {"read_nodes_in_text", "read_other_project", "read_no_project", "read_not_ok",
                             "read_is_error", "read_cards_not_list", "read_no_payload", "read_not_canvas",
                             "read_no_registry", "read_throws", "read_page_changed"})
        scripts[name] = read_script(one_id);
    const Json list = {{"action", "list"}};
    for (const char* name : {"tools_list", "tools_list_navigator", "tools_no_canvas_tool", "tools_no_list",
                             "tools_no_registry", "tools_not_canvas", "tools_changed_while_listing"})
        scripts[name] = tools_script(list);
    scripts["tools_catalog"] = tools_script({{"action", "catalog"}});
    scripts["tools_describe"] = tools_script({{"action", "describe"}, {"name", "marlo_get_canvas"}});
    scripts["tools_describe_other"] = tools_script({{"action", "describe"}, {"name", "other_tool"}});
    scripts["tools_call"] = tools_script(call("marlo_get_canvas", {{"a", 1}, {"project_id", "prj_p1"}}));
    scripts["tools_call_sets_expected"] = tools_script(call("marlo_add_nodes", {{"nodes", Json::array()}}));
    scripts["tools_guard_expected"] = tools_script(call("marlo_add_nodes", {{"expected_project_id", "p2"}}));
    scripts["tools_guard_workspace"] = tools_script(call("marlo_get_canvas", {{"workspace_id", "w"}}));
    scripts["tools_guard_target_workspace"] =
        tools_script(call("marlo_get_canvas", {{"target", {{"workspace_id", "w"}}}}));
    scripts["tools_guard_target_project"] =
        tools_script(call("marlo_get_canvas", {{"target", {{"project_id", "other"}}}}));
    for (const char* name : {"tools_failed_without_project", "tools_not_ok_without_project",
                             "tools_success_without_project", "tools_other_project", "tools_unrecognized",
                             "tools_exactly_the_limit", "tools_one_over_the_limit", "tools_storage_throws",
                             "tools_changed_while_calling"})
        scripts[name] = tools_script(plain_call);
    scripts["tools_no_arguments"] = tools_script({{"action", "call"}, {"name", "marlo_get_canvas"}});
    const std::string sign_in = sign_in_script("https://editor.test", "tk").script;
    for (const char* name : {"sign_in_redeems", "sign_in_below_the_page", "sign_in_letter_after_page",
                             "sign_in_other_origin", "sign_in_in_a_frame", "sign_in_library_never_loads",
                             "sign_in_library_never_ready", "sign_in_library_loads_late", "sign_in_already_signed_in",
                             "sign_in_not_complete", "sign_in_create_throws", "sign_in_activate_throws"})
        scripts[name] = sign_in;

    testing::TempDir dir("wynd-page-scripts");
    const auto path = dir.path() / "scripts.json";
    std::ofstream(path) << scripts.dump();
    const std::string command = "node " +
                                (std::filesystem::path(WYND_SOURCE_DIR) / "tests/canvas/marlo_pane/page_scripts_harness.mjs").string() +
                                " " + path.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    const int status = pclose(pipe);
    std::size_t cases = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.contains("case")) {
            ADD_FAILURE() << "node said: " << line.substr(0, 400);
            continue;
        }
        ++cases;
        EXPECT_TRUE(record["ok"].get<bool>()) << record["case"].get<std::string>() << ": "
                                             << record["detail"].get<std::string>().substr(0, 600);
    }
    EXPECT_EQ(cases, scripts.size()) << output.substr(0, 2000);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace wynd::marlo_pane::mac
