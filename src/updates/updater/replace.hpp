#pragma once
// Replacing the application bundle with a verified update archive. The
// bundle is always whole: the archive (a gzip-compressed tar holding one
// top folder `<name>.app/`) is extracted beside the bundle into
// `.<bundle file name>.update.<pid>`, checked, synced to disk, and exchanged
// with the bundle in one rename. A process killed at any moment leaves
// either the old or the new bundle at the bundle's path; what it leaves
// beside it is cleared by the next attempt and at start-up.
//
// The archive is outside input even when signed: absolute names, "..",
// entries outside the top folder, hard links, devices, FIFOs, sockets, links
// that lead outside the bundle and set-id or sticky bits are refused, and no
// owner is restored. A refusal fails the replacement before the exchange.

#include <filesystem>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

// The staging folder of this process beside `bundle`.
std::filesystem::path update_staging_path(const std::filesystem::path& bundle);

// Removes the staging folders beside `bundle` left by processes that no
// longer run (and this process's own). Errors are ignored.
void clear_update_leftovers(const std::filesystem::path& bundle);

// Checks `archive` against the release's signature and version with the
// verification key `key_text` (the check's text is the error; nothing is
// extracted then), then replaces `bundle` with the archive's top folder.
// After the exchange the replacement counts as done: a failure to remove
// the old tree is only written to standard error.
Status replace_bundle(const std::filesystem::path& bundle, const ReleaseRecord& offered,
                      std::span<const std::uint8_t> archive, std::string_view key_text);

// `replace_bundle` for the running bundle with the updater's verification
// key. "Wynd is not running from an application bundle." outside a bundle.
Status replace_application(const shell::AppHandle& app, const ReleaseRecord& offered,
                           std::span<const std::uint8_t> archive);

}  // namespace wynd::updater
