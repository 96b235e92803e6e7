#pragma once
// A runtime native request's operation, read from the members of its
// `native` line beside `id`.
#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/json.hpp"

namespace wynd::desktop_capabilities {

// The operation tags, in their numbered order (a number 0 to 29 names the
// tag at that position).
inline constexpr std::array<std::string_view, 30> OPERATION_NAMES = {
    "experimentalUI",           "screenRecording.read",     "screenRecording.request",
    "screenRecording.disable",  "screenRecording.openSettings", "screenRecording.repair",
    "automation.read",          "automation.request",       "automation.openSettings",
    "notifications.read",       "notifications.request",    "notifications.openSettings",
    "notifications.post",       "accessibility.read",       "accessibility.request",
    "accessibility.openSettings", "folderAccess.read",      "folderAccess.request",
    "folderAccess.openSettings", "updateChannel.read",      "updateChannel.select",
    "updateInstall",            "updateInstall.cancel",     "releaseGrants.accountChanged",
    "restart",                  "marloPane.readNodes",      "marloPane.signIn",
    "marloPane.signOut",        "marloPane.tools",          "window.picture",
};

struct Operation {
    std::string name;          // one of OPERATION_NAMES
    nlohmann::ordered_json members;    // the line's members other than `type` and `id`

    // Reads the operation from the object at `pointer` of a tracked read
    // (members `type` and `id` are not looked at). Refuses a missing or
    // repeated `operation`, an unknown tag, or a number outside 0 to 29.
    static Result<Operation> read(const base::json::Read& read, std::string_view pointer = "");
};

}  // namespace wynd::desktop_capabilities
