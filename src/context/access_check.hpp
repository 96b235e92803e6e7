#pragma once
// The grant check as the shell's invoke bridge runs it: the calling page is
// one of the application's own when the shell serves it on its page scheme
// ("wynd-page://localhost/..."), and remote otherwise.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "context/grant_table.hpp"
#include "shell/app.hpp"
#include "shell/invoke.hpp"

namespace wynd::context {

// Whether `url` is served by the shell from the embedded pages: scheme
// `page_scheme`, host exactly "localhost", no port or user.
bool is_own_page(std::string_view url, std::string_view page_scheme = shell::DEFAULT_PAGE_SCHEME);

// The process-wide table of this build (built on first use; a pattern that
// does not compile stops the process, as it is a build defect).
const GrantTable& builtin_grant_table();

// Checks one call against this build's table: nullopt allows it, otherwise
// "Command {command} not allowed by ACL". The web view label takes no part
// (no grant names web views).
std::optional<std::string> check_call(std::string_view command, std::string_view window_label,
                                      std::string_view page_url);

// The shell's access check over `table`. The shell exempts its
// channel-collect command itself.
shell::AccessCheck make_access_check(std::shared_ptr<const GrantTable> table,
                                     std::string page_scheme = std::string(shell::DEFAULT_PAGE_SCHEME));

}  // namespace wynd::context
