#pragma once
// The content security policies of the application's own pages: production
// (release builds, pages from the embedded assets) and development (pages
// from the development server). Each is one text: directives joined by "; ",
// each directive its name and its sources joined by single spaces.

#include <span>
#include <string>
#include <string_view>

namespace wynd::context {

// The shell's invoke bridge pseudo-origin, admitted for fetches.
inline constexpr std::string_view IPC_ORIGIN = "http://ipc.localhost";

std::string production_policy();
std::string development_policy();

// `policy` with `script_hashes` ("'sha256-...'" sources of a page's inline
// scripts) appended to its script-src directive, which is how each served
// page gets exactly its own inline scripts admitted.
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> script_hashes);

}  // namespace wynd::context
