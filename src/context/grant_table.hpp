#pragma once
// The grant table: for each command a page may name (the application's
// commands and six of the shell's operations), which windows may call it and
// whether the calling page must be one of the application's own pages or a
// remote page whose URL matches a pattern.
//
// Built once when the application context is built, read-only afterwards, and
// safe to read from any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "context/glob.hpp"
#include "context/url_pattern.hpp"

namespace wynd::context {

// Where a grant entry applies: the application's own pages (`url` empty), or
// remote pages whose URL matches `url`.
struct GrantContext {
    std::optional<UrlPattern> url;
    bool local() const { return !url.has_value(); }
};

struct GrantEntry {
    GrantContext context;
    std::vector<Glob> windows;   // window label patterns
    std::vector<Glob> webviews;  // web view label patterns (none in this table)
    std::optional<std::uint64_t> scope;
};

// The remote experimental interface's own origins, which may drive the
// canvas pane: its production origin and its preview origins.
struct PaneOrigins {
    std::string production;  // "https://<host>"
    std::string preview;     // "https://<prefix>([a-z0-9-]+)<suffix>.<labels>"

    // The values of this build's settings.
    static PaneOrigins from_build_settings();
};

struct GrantTable {
    // Command key -> entries, keys in byte order; looked up by exact text.
    std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
    // Refusal entries in the same form; this application declares none.
    std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
    // Scope stores; empty.
    std::map<std::uint64_t, nlohmann::ordered_json> command_scopes;
    nlohmann::ordered_json global_scope = nlohmann::ordered_json::object();
    // The application's own commands are subject to the table, not only the
    // shell's operations.
    bool app_commands_checked = true;

    std::size_t entry_count() const;
    std::size_t window_pattern_count() const;
    std::size_t url_pattern_count() const;
};

// Builds this application's table. A pattern that does not compile is a build
// defect; the error says which.
Result<GrantTable> build_grant_table(const PaneOrigins& pane = PaneOrigins::from_build_settings());

// One page call, as the check sees it.
struct Caller {
    std::string_view command;        // as the page named it
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view page_url;
    bool own_page = false;           // the page is one of the application's own
};

// The check of one call: nullopt allows it; otherwise the page's error,
// "Command {command} not allowed by ACL".
std::optional<std::string> check(const GrantTable& table, const Caller& caller);

}  // namespace wynd::context
