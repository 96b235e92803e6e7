#include "context/grant_table.hpp"

#include <array>
#include <span>

#include <wynd/build_settings.hpp>

#include "context/permissions.hpp"
#include "shell/invoke.hpp"

namespace wynd::context {
namespace {

// One group of grants: every command of `permission` and every shell
// operation in `shell_operations` gets one entry per origin, naming `windows`.
// No origins means the application's own pages.
struct GrantGroup {
    std::string_view name;
    std::vector<std::string_view> windows;
    std::vector<std::string> origins;
    const AppPermission* permission;
    std::vector<std::string_view> shell_operations;
};

std::vector<GrantGroup> grant_groups(const PaneOrigins& pane) {
    return {
        {"shell-pages",
         {"main", "main-*", "overlay", "overlay-*", "window"},
         {},
         &ALLOW_SHELL_BRIDGES,
         {shell::EVENT_LISTEN_COMMAND, shell::EVENT_UNLISTEN_COMMAND, shell::WINDOW_START_DRAGGING_COMMAND,
          shell::WINDOW_IS_FULLSCREEN_COMMAND, shell::WINDOW_TOGGLE_MAXIMIZE_COMMAND}},
        {"remote-interface",
         {"main"},
         // The loopback development servers on any port, and HTTPS on its
         // default port. A bare colon starts a named group in this syntax,
         // hence the escaped colons of the IPv6 loopback address.
         {"http://127.0.0.1:*", "http://localhost:*", R"(http://[\:\:1]:*)", "https://*"},
         &ALLOW_EXPERIMENTAL_BRIDGES,
         {shell::APP_HIDE_COMMAND, shell::EVENT_LISTEN_COMMAND, shell::EVENT_UNLISTEN_COMMAND}},
        {"recovery-window",
         {"update-recovery"},
         {},
         &ALLOW_UPDATE_RECOVERY,
         {shell::EVENT_LISTEN_COMMAND, shell::EVENT_UNLISTEN_COMMAND}},
        {"pane-hosts", {"main"}, {pane.production, pane.preview}, &ALLOW_ALPHA_MARLO_PANE, {}},
    };
}

bool any_matches(const std::vector<Glob>& patterns, std::string_view label) {
    for (const Glob& pattern : patterns) {
        if (pattern.matches(label)) return true;
    }
    return false;
}

// The page URL is read at most once per call, and only when a remote entry
// asks for it.
class LazyPageUrl {
public:
    explicit LazyPageUrl(std::string_view url) : url_(url) {}
    const PageUrl* get() {
        if (!read_) {
            page_ = read_page_url(url_);
            read_ = true;
        }
        return page_ ? &*page_ : nullptr;
    }

private:
    std::string_view url_;
    bool read_ = false;
    std::optional<PageUrl> page_;
};

bool entry_matches(const GrantEntry& entry, const Caller& caller, LazyPageUrl& page) {
    if (entry.context.local()) {
        if (!caller.own_page) return false;
    } else {
        if (caller.own_page) return false;
        const PageUrl* url = page.get();
        if (url == nullptr || !entry.context.url->matches(*url)) return false;
    }
    return any_matches(entry.windows, caller.window_label) || any_matches(entry.webviews, caller.webview_label);
}

bool any_entry_matches(const std::map<std::string, std::vector<GrantEntry>, std::less<>>& entries,
                       const Caller& caller, LazyPageUrl& page) {
    const auto found = entries.find(caller.command);
    if (found == entries.end()) return false;
    for (const GrantEntry& entry : found->second) {
        if (entry_matches(entry, caller, page)) return true;
    }
    return false;
}

}  // namespace

PaneOrigins PaneOrigins::from_build_settings() {
    return {"https://" WYND_REMOTE_UI_HOST, "https://" WYND_REMOTE_UI_PREVIEW_HOST};
}

std::size_t GrantTable::entry_count() const {
    std::size_t count = 0;
    for (const auto& [key, entries] : allowed) count += entries.size();
    return count;
}

std::size_t GrantTable::window_pattern_count() const {
    std::size_t count = 0;
    for (const auto& [key, entries] : allowed) {
        for (const GrantEntry& entry : entries) count += entry.windows.size();
    }
    return count;
}

std::size_t GrantTable::url_pattern_count() const {
    std::size_t count = 0;
    for (const auto& [key, entries] : allowed) {
        for (const GrantEntry& entry : entries) count += entry.context.local() ? 0 : 1;
    }
    return count;
}

Result<GrantTable> build_grant_table(const PaneOrigins& pane) {
    GrantTable table;
    for (const GrantGroup& group : grant_groups(pane)) {
        std::vector<GrantContext> contexts;
        if (group.origins.empty()) contexts.push_back({});
        for (const std::string& origin : group.origins) {
            auto pattern = UrlPattern::compile(origin);
            if (!pattern) return std::unexpected(pattern.error());
            contexts.push_back({std::move(*pattern)});
        }
        std::vector<Glob> windows;
        for (std::string_view window : group.windows) windows.emplace_back(std::string(window));

        std::vector<std::string_view> keys(group.permission->allow.begin(), group.permission->allow.end());
        keys.insert(keys.end(), group.shell_operations.begin(), group.shell_operations.end());
        for (std::string_view key : keys) {
            auto& entries = table.allowed[std::string(key)];
            for (const GrantContext& context : contexts) entries.push_back({context, windows, {}, std::nullopt});
        }
    }
    return table;
}

std::optional<std::string> check(const GrantTable& table, const Caller& caller) {
    LazyPageUrl page(caller.page_url);
    const bool refused = any_entry_matches(table.denied, caller, page);
    if (!refused && any_entry_matches(table.allowed, caller, page)) return std::nullopt;
    std::string message = "Command ";
    message += caller.command;
    message += " not allowed by ACL";
    return message;
}

}  // namespace wynd::context
