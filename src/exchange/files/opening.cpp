#include "exchange/files/opening.hpp"

#include <unordered_set>

#include "app/opener/opener.hpp"
#include "base/json.hpp"
#include "exchange/files/paths.hpp"
#include "shell/app.hpp"

namespace wynd::files {
namespace {

// The last component of an application's path without its final
// extension; none when the path has no last component.
std::optional<std::string> stem_of_path(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "/" || last == "..") return std::nullopt;
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return shown(last);
    return shown(last.substr(0, dot));
}

}  // namespace

nlohmann::ordered_json FileApp::to_json() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = name;
    json["path"] = path;
    json["default"] = is_default;
    return json;
}

std::optional<std::string> application_name(const platform::Application& application) {
    if (application.name) return shown(*application.name);
    return stem_of_path(application.path);
}

Status open_path(const shell::AppHandle& app, const std::string& path) {
    auto opened = opener::open(app, path);
    if (!opened) return base::fail("Could not open " + shown(path) + ": " + opened.error());
    if (!*opened) return base::fail("Could not open " + shown(path) + ".");
    return base::ok();
}

Status open_path_with(const shell::AppHandle& app, const std::string& path, const std::string& application) {
    auto opened = opener::open_with(app, application, path);
    if (!opened) return base::fail("Could not open " + shown(path) + " in " + application + ": " + opened.error());
    if (!*opened) return base::fail("Could not open " + shown(path) + " in " + application + ".");
    return base::ok();
}

Status reveal(const shell::AppHandle& app, const std::string& path) {
    auto revealed = opener::reveal(app, path);
    if (!revealed) return base::fail("Could not reveal " + shown(path) + ": " + revealed.error());
    if (!*revealed) return base::fail("Could not reveal " + shown(path) + ".");
    return base::ok();
}

Status reveal_any(const shell::AppHandle& app, const std::string& path, const std::optional<std::string>& home) {
    auto full = absolute_path(path, home);
    if (!full) return base::fail(full.error());
    auto resolved = canonical(*full);
    if (!resolved) return base::fail("Could not find " + path + ": " + resolved.error());
    return reveal(app, *resolved);
}

std::optional<std::vector<FileApp>> apps_for(const shell::AppHandle& app, const std::string& path,
                                             const std::vector<std::string>& bundle_ids) {
    if (!base::json::is_valid_utf8(path)) return std::nullopt;
    auto& workspace = app.facilities().workspace;
    const auto default_app = workspace.default_application(path);
    std::vector<platform::Application> candidates;
    std::unordered_set<std::string> listed;
    auto add = [&](const platform::Application& candidate) {
        if (candidate.path.empty() || !listed.insert(candidate.path).second) return;
        candidates.push_back(candidate);
    };
    if (default_app) add(*default_app);
    for (const auto& able : workspace.applications_for(path)) add(able);
    for (const auto& id : bundle_ids) {
        if (auto known = workspace.application_for_identifier(id)) add(*known);
    }
    std::vector<FileApp> apps;
    apps.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        auto name = application_name(candidate);
        if (!name) continue;
        apps.push_back({std::move(*name), shown(candidate.path), default_app && candidate.path == default_app->path});
    }
    return apps;
}

std::optional<std::string> default_app_name(const shell::AppHandle& app, const std::string& path) {
    if (!base::json::is_valid_utf8(path)) return std::nullopt;
    auto found = app.facilities().workspace.default_application(path);
    if (!found || found->path.empty()) return std::nullopt;
    return application_name(*found);
}

}  // namespace wynd::files
