#pragma once
// A runtime native request's operation, read from the members of its
// `native` line beside `type` and `id`.
//
// The line is one flat object: the tag `operation` (a name, or its position
// 0 to 29 in `Operation::Kind`) and the kind's own fields stand beside `id`:
//   {"type":"native","id":"r1","operation":"window.picture",
//    "target":{"sourceId":"s","sourceEpoch":3,"windowId":"w"},"maxSide":512}
//
// Adding a kind: declare its struct below with `TAG` and, when it has
// fields, a `static Result<K> read(const Fields&)`; append it to
// `Operation::Kind` (positions are part of the protocol, so only at the end);
// then give it its row in the router (router.cpp), whose one `std::visit`
// does not compile while a kind has no row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/json.hpp"
#include "runtime/folder.hpp"
#include "runtime/notification.hpp"
#include "runtime/pane_target.hpp"
#include "runtime/window_target.hpp"

namespace wynd::desktop_capabilities {

// A release channel the runtime may switch to, in its numbered order.
enum class Channel { nightly, beta, stable };
// "nightly", "beta", "stable".
std::string_view name(Channel channel);

// The members of one native line, as a kind's reader sees them. Every
// getter refuses a member that occurs twice and a value of the wrong type;
// members nobody asks for are ignored.
class Fields {
public:
    // `object` is the value at `pointer` of `read`.
    Fields(const base::json::Read& read, std::string pointer, const base::json::Json& object)
        : read_(read), pointer_(std::move(pointer)), object_(object) {}

    Result<std::string> text(std::string_view name) const;
    // Absent or null: none.
    Result<std::optional<std::string>> optional_text(std::string_view name) const;
    Result<std::optional<bool>> optional_flag(std::string_view name) const;
    // Absent: false; null refuses.
    Result<bool> flag_or_false(std::string_view name) const;
    // An integer 0 to 4294967295 written without point or exponent.
    Result<std::uint32_t> uint32(std::string_view name) const;
    Result<std::vector<std::string>> texts(std::string_view name) const;
    // Any JSON value, null included; absent refuses.
    Result<nlohmann::ordered_json> any(std::string_view name) const;
    Result<Channel> channel(std::string_view name) const;
    Result<folder_access::Folder> folder(std::string_view name) const;
    Result<notifications::Notification> notification(std::string_view name) const;
    Result<app_windows::Target> window_target(std::string_view name) const;
    Result<marlo_pane::Target> pane_target(std::string_view name) const;

private:
    Result<const base::json::Json*> find(std::string_view name, bool required) const;

    std::string member_pointer(std::string_view name) const;

    const base::json::Read& read_;
    std::string pointer_;
    const base::json::Json& object_;
};

// Kinds without fields.
struct ScreenRecordingRead { static constexpr std::string_view TAG = "screenRecording.read"; };
struct ScreenRecordingRequest { static constexpr std::string_view TAG = "screenRecording.request"; };
struct ScreenRecordingDisable { static constexpr std::string_view TAG = "screenRecording.disable"; };
struct ScreenRecordingOpenSettings { static constexpr std::string_view TAG = "screenRecording.openSettings"; };
struct ScreenRecordingRepair { static constexpr std::string_view TAG = "screenRecording.repair"; };
struct NotificationsRead { static constexpr std::string_view TAG = "notifications.read"; };
struct NotificationsRequest { static constexpr std::string_view TAG = "notifications.request"; };
struct NotificationsOpenSettings { static constexpr std::string_view TAG = "notifications.openSettings"; };
struct AccessibilityRead { static constexpr std::string_view TAG = "accessibility.read"; };
struct AccessibilityRequest { static constexpr std::string_view TAG = "accessibility.request"; };
struct AccessibilityOpenSettings { static constexpr std::string_view TAG = "accessibility.openSettings"; };
struct UpdateChannelRead { static constexpr std::string_view TAG = "updateChannel.read"; };
struct UpdateInstall { static constexpr std::string_view TAG = "updateInstall"; };
struct UpdateInstallCancel { static constexpr std::string_view TAG = "updateInstall.cancel"; };
struct Restart { static constexpr std::string_view TAG = "restart"; };

struct ExperimentalUI {
    static constexpr std::string_view TAG = "experimentalUI";
    std::optional<bool> enabled;  // none: read the state, change nothing
    static Result<ExperimentalUI> read(const Fields& fields);
};

// The three Automation kinds share their one field.
struct AutomationFields {
    std::string target;  // in the text form automation::Target parses
};
struct AutomationRead : AutomationFields {
    static constexpr std::string_view TAG = "automation.read";
    static Result<AutomationRead> read(const Fields& fields);
};
struct AutomationRequest : AutomationFields {
    static constexpr std::string_view TAG = "automation.request";
    static Result<AutomationRequest> read(const Fields& fields);
};
struct AutomationOpenSettings : AutomationFields {
    static constexpr std::string_view TAG = "automation.openSettings";
    static Result<AutomationOpenSettings> read(const Fields& fields);
};

struct NotificationsPost {
    static constexpr std::string_view TAG = "notifications.post";
    notifications::Notification notification;
    bool even_in_front = false;          // `evenInFront`
    std::optional<std::string> picture;  // Base64 of the PNG
    static Result<NotificationsPost> read(const Fields& fields);
};

struct FolderAccessFields {
    folder_access::Folder folder = folder_access::Folder::desktop;
};
struct FolderAccessRead : FolderAccessFields {
    static constexpr std::string_view TAG = "folderAccess.read";
    static Result<FolderAccessRead> read(const Fields& fields);
};
struct FolderAccessRequest : FolderAccessFields {
    static constexpr std::string_view TAG = "folderAccess.request";
    static Result<FolderAccessRequest> read(const Fields& fields);
};
struct FolderAccessOpenSettings : FolderAccessFields {
    static constexpr std::string_view TAG = "folderAccess.openSettings";
    static Result<FolderAccessOpenSettings> read(const Fields& fields);
};

struct UpdateChannelSelect {
    static constexpr std::string_view TAG = "updateChannel.select";
    Channel channel = Channel::stable;
    static Result<UpdateChannelSelect> read(const Fields& fields);
};

struct ReleaseGrantsAccountChanged {
    static constexpr std::string_view TAG = "releaseGrants.accountChanged";
    std::optional<std::string> account;  // none: signed out
    static Result<ReleaseGrantsAccountChanged> read(const Fields& fields);
};

struct MarloPaneReadNodes {
    static constexpr std::string_view TAG = "marloPane.readNodes";
    std::string session;
    std::vector<std::string> node_ids;  // `nodeIds`
    static Result<MarloPaneReadNodes> read(const Fields& fields);
};

struct MarloPaneSignIn {
    static constexpr std::string_view TAG = "marloPane.signIn";
    std::string session;
    std::optional<std::string> ticket;
    std::optional<std::string> origin;
    static Result<MarloPaneSignIn> read(const Fields& fields);
};

struct MarloPaneSignOut {
    static constexpr std::string_view TAG = "marloPane.signOut";
    std::string origin;
    static Result<MarloPaneSignOut> read(const Fields& fields);
};

struct MarloPaneTools {
    static constexpr std::string_view TAG = "marloPane.tools";
    std::string session;
    marlo_pane::Target target;
    nlohmann::ordered_json request;  // handed to the pane unchanged, null included
    static Result<MarloPaneTools> read(const Fields& fields);
};

struct WindowPicture {
    static constexpr std::string_view TAG = "window.picture";
    app_windows::Target target;
    std::uint32_t max_side = 0;  // `maxSide`
    static Result<WindowPicture> read(const Fields& fields);
};

struct Operation {
    // The kinds in their numbered order: "operation": 24 names `Restart`.
    using Kind = std::variant<ExperimentalUI, ScreenRecordingRead, ScreenRecordingRequest, ScreenRecordingDisable,
                              ScreenRecordingOpenSettings, ScreenRecordingRepair, AutomationRead, AutomationRequest,
                              AutomationOpenSettings, NotificationsRead, NotificationsRequest,
                              NotificationsOpenSettings, NotificationsPost, AccessibilityRead, AccessibilityRequest,
                              AccessibilityOpenSettings, FolderAccessRead, FolderAccessRequest,
                              FolderAccessOpenSettings, UpdateChannelRead, UpdateChannelSelect, UpdateInstall,
                              UpdateInstallCancel, ReleaseGrantsAccountChanged, Restart, MarloPaneReadNodes,
                              MarloPaneSignIn, MarloPaneSignOut, MarloPaneTools, WindowPicture>;
    static constexpr std::size_t KINDS = std::variant_size_v<Kind>;

    Kind kind;

    // The kind's tag ("restart", "window.picture", …).
    std::string_view tag() const;

    // Reads the operation from the object at `pointer` of a tracked read;
    // `type` and `id` are not looked at. Refuses a missing or repeated
    // `operation`, a tag that is not one of the kinds' (compared exactly),
    // a number other than 0 to 29, and a kind whose fields do not read.
    // The error is the reader's own text; nobody is shown it.
    static Result<Operation> read(const base::json::Read& read, std::string_view pointer = "");
};

// The tag of the kind at `position`, or none past the last.
std::optional<std::string_view> tag_at(std::size_t position);

}  // namespace wynd::desktop_capabilities
