// The headless desktop's workspace and its control socket operations
// (listed in control_protocol.cpp).

#include "backends/headless/workspace.hpp"

#include <cstdlib>
#include <stdexcept>

#include "backends/headless/control_protocol.hpp"

namespace wynd::headless {
namespace {

using platform::OpenOperation;

// The line the macOS tool would be given for the request.
platform::ToolCommand macos_line(const platform::OpenRequest& request) {
    const auto& operands = request.operands;
    platform::ToolCommand command{"open", {}, true};
    switch (request.operation) {
        case OpenOperation::open: command.arguments = operands; command.discard_output = false; break;
        case OpenOperation::reveal:
            command.arguments = {"-R"};
            command.discard_output = false;
            break;
        case OpenOperation::open_url: command.arguments = {"-u"}; break;
        case OpenOperation::open_url_with: command.arguments = {"-b", operands.at(0), "-u"}; break;
        case OpenOperation::open_with: command.arguments = {"-a", operands.at(0)}; break;
    }
    if (request.operation != OpenOperation::open) command.arguments.push_back(operands.back());
    return command;
}

std::size_t operand_count(OpenOperation operation) {
    return operation == OpenOperation::open_url_with || operation == OpenOperation::open_with ? 2 : 1;
}

}  // namespace

Result<platform::Preparation> HeadlessWorkspace::prepare(const platform::OpenRequest& request) {
    if (request.operands.size() != operand_count(request.operation))
        return base::fail("Wynd cannot open that outside.");
    Result<bool> answer = true;
    bool throws = false;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        answer = answer_;
        throws = throws_;
    }
    if (throws) throw std::runtime_error("The desktop failed to open the request.");
    const char* tool = std::getenv("WYND_OPENER_TOOL");
    if (tool != nullptr && *tool != '\0') return platform::Preparation(platform::with_test_tool(macos_line(request)));
    if (!answer) return base::fail(answer.error());
    return platform::Preparation(*answer);
}

void HeadlessWorkspace::set_throws(bool throws) {
    std::lock_guard lock(mutex_);
    throws_ = throws;
}

void HeadlessWorkspace::set_answer(Result<bool> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<std::string> HeadlessWorkspace::opened_outside() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> urls;
    for (const auto& request : requests_) {
        if (request.operation == OpenOperation::open_url || request.operation == OpenOperation::open_url_with)
            urls.push_back(request.operands.back());
    }
    return urls;
}

std::vector<platform::OpenRequest> HeadlessWorkspace::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::optional<platform::Application> HeadlessWorkspace::default_application(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto found = apps_.defaults.find(path);
    if (found == apps_.defaults.end()) return std::nullopt;
    return platform::Application{found->second, std::nullopt};
}

std::vector<platform::Application> HeadlessWorkspace::applications_for(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::vector<platform::Application> apps;
    auto found = apps_.able.find(path);
    if (found == apps_.able.end()) return apps;
    for (const auto& app : found->second) apps.push_back({app, std::nullopt});
    return apps;
}

std::optional<platform::Application> HeadlessWorkspace::application_for_identifier(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    auto found = apps_.by_identifier.find(identifier);
    if (found == apps_.by_identifier.end()) return std::nullopt;
    return platform::Application{found->second, std::nullopt};
}

void HeadlessWorkspace::note_download(const std::string& path) {
    std::lock_guard lock(mutex_);
    downloads_.push_back(path);
}

void HeadlessWorkspace::set_file_apps(FileApps apps) {
    std::lock_guard lock(mutex_);
    apps_ = std::move(apps);
}

std::vector<std::string> HeadlessWorkspace::noted_downloads() const {
    std::lock_guard lock(mutex_);
    return downloads_;
}

platform::AppLinks HeadlessWorkspace::app_links() const {
    std::lock_guard lock(mutex_);
    return app_links_;
}

bool HeadlessWorkspace::handles_scheme(const std::string& scheme) {
    std::lock_guard lock(mutex_);
    return schemes_.contains(scheme);
}

void HeadlessWorkspace::set_scheme_handlers(platform::AppLinks links, std::set<std::string> schemes) {
    std::lock_guard lock(mutex_);
    app_links_ = links;
    schemes_ = std::move(schemes);
}

namespace control {
namespace {

std::string opened_external(HeadlessDesktop& desktop, const Json&) {
    return ok(desktop.workspace().opened_outside());
}

std::string open_requests(HeadlessDesktop& desktop, const Json&) {
    Json list = Json::array();
    for (const auto& request : desktop.workspace().requests()) {
        list.push_back(Json{{"operation", platform::operation_name(request.operation)}, {"operands", request.operands}});
    }
    return ok(std::move(list));
}

// {"op":"open_answer","answer":true|false|"<error>"}
std::string open_answer(HeadlessDesktop& desktop, const Json& request) {
    auto found = request.find("answer");
    if (found == request.end()) return err("A request needs \"answer\".");
    if (found->is_boolean()) desktop.workspace().set_answer(found->get<bool>());
    else if (found->is_string()) desktop.workspace().set_answer(base::fail(found->get<std::string>()));
    else return err("\"answer\" must be a boolean or an error text.");
    return ok(nullptr);
}

// {"op":"set_file_apps","bundles":{"<id>":"<app path>",…},
//  "defaults":{"<file path>":"<app path>",…},"able":{"<file path>":["<app path>",…],…}}
// (each member optional; the table is replaced as a whole)
std::string set_file_apps(HeadlessDesktop& desktop, const Json& request) {
    HeadlessWorkspace::FileApps apps;
    auto table = [&](const char* name) -> const Json* {
        auto found = request.find(name);
        return found == request.end() ? nullptr : &*found;
    };
    const char* refusal = "\"bundles\" and \"defaults\" map texts to texts, \"able\" texts to lists of texts.";
    try {
        for (const char* name : {"bundles", "defaults", "able"}) {
            const Json* value = table(name);
            if (value && !value->is_object()) return err(refusal);
        }
        if (const Json* bundles = table("bundles"))
            for (const auto& [id, path] : bundles->items()) apps.by_identifier[id] = path.get<std::string>();
        if (const Json* defaults = table("defaults"))
            for (const auto& [file, path] : defaults->items()) apps.defaults[file] = path.get<std::string>();
        if (const Json* able = table("able"))
            for (const auto& [file, paths] : able->items()) apps.able[file] = paths.get<std::vector<std::string>>();
    } catch (const std::exception&) {
        return err(refusal);
    }
    desktop.workspace().set_file_apps(std::move(apps));
    return ok(nullptr);
}

std::string noted_downloads(HeadlessDesktop& desktop, const Json&) {
    return ok(desktop.workspace().noted_downloads());
}

// {"op":"scheme_handlers","bySchemeHandler":true|false,"schemes":["<scheme>",…]}
// (both required)
std::string scheme_handlers(HeadlessDesktop& desktop, const Json& request) {
    const char* refusal = "\"bySchemeHandler\" must be a boolean and \"schemes\" a list of texts.";
    auto by_scheme = request.find("bySchemeHandler");
    auto schemes = request.find("schemes");
    if (by_scheme == request.end() || !by_scheme->is_boolean() || schemes == request.end() || !schemes->is_array())
        return err(refusal);
    std::set<std::string> names;
    for (const auto& scheme : *schemes) {
        if (!scheme.is_string()) return err(refusal);
        names.insert(scheme.get<std::string>());
    }
    desktop.workspace().set_scheme_handlers(
        by_scheme->get<bool>() ? platform::AppLinks::by_scheme_handler : platform::AppLinks::by_bundle_identifier,
        std::move(names));
    return ok(nullptr);
}

constexpr Operation kWorkspaceOperations[] = {
    {"opened_external", opened_external},
    {"open_requests", open_requests},
    {"open_answer", open_answer},
    {"set_file_apps", set_file_apps},
    {"noted_downloads", noted_downloads},
    {"scheme_handlers", scheme_handlers},
};

}  // namespace

std::span<const Operation> workspace_operations() { return kWorkspaceOperations; }

}  // namespace control
}  // namespace wynd::headless
