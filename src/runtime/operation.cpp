#include "runtime/operation.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace wynd::desktop_capabilities {

namespace {

using Json = base::json::Json;

std::unexpected<std::string> member_fault(std::string_view name, std::string_view rule) {
    return base::fail("The member \"" + std::string(name) + "\" " + std::string(rule));
}

template <std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> tags_of(std::index_sequence<I...>) {
    return {std::variant_alternative_t<I, Operation::Kind>::TAG...};
}
constexpr auto TAGS = tags_of(std::make_index_sequence<Operation::KINDS>{});

template <class K>
concept HasFields = requires(const Fields& fields) {
    { K::read(fields) } -> std::same_as<Result<K>>;
};

template <class K>
Result<Operation> read_kind(const Fields& fields) {
    if constexpr (HasFields<K>) {
        auto kind = K::read(fields);
        if (!kind) return base::fail(kind.error());
        return Operation{std::move(*kind)};
    } else {
        return Operation{K{}};
    }
}

using KindReader = Result<Operation> (*)(const Fields&);

template <std::size_t... I>
constexpr std::array<KindReader, sizeof...(I)> readers_of(std::index_sequence<I...>) {
    return {&read_kind<std::variant_alternative_t<I, Operation::Kind>>...};
}
constexpr auto READERS = readers_of(std::make_index_sequence<Operation::KINDS>{});

template <class K>
Result<K> read_automation(const Fields& fields) {
    auto target = fields.text("target");
    if (!target) return base::fail(target.error());
    K kind;
    kind.target = std::move(*target);
    return kind;
}

template <class K>
Result<K> read_folder(const Fields& fields) {
    auto folder = fields.folder("folder");
    if (!folder) return base::fail(folder.error());
    K kind;
    kind.folder = *folder;
    return kind;
}

}  // namespace

std::string_view name(Channel channel) {
    switch (channel) {
        case Channel::nightly: return "nightly";
        case Channel::beta: return "beta";
        case Channel::stable: return "stable";
    }
    return "stable";
}

std::optional<std::string_view> tag_at(std::size_t position) {
    if (position >= TAGS.size()) return std::nullopt;
    return TAGS[position];
}

// ---- fields -----------------------------------------------------------------

std::string Fields::member_pointer(std::string_view name) const { return pointer_ + "/" + std::string(name); }

Result<const Json*> Fields::find(std::string_view name, bool required) const {
    if (std::ranges::find(read_.repeated, member_pointer(name)) != read_.repeated.end())
        return member_fault(name, "occurs more than once.");
    auto member = object_.find(name);
    if (member == object_.end()) {
        if (required) return member_fault(name, "is missing.");
        return nullptr;
    }
    return &*member;
}

Result<std::string> Fields::text(std::string_view name) const {
    auto member = find(name, true);
    if (!member) return base::fail(member.error());
    if (!(*member)->is_string()) return member_fault(name, "must be a text.");
    return (*member)->get<std::string>();
}

Result<std::optional<std::string>> Fields::optional_text(std::string_view name) const {
    auto member = find(name, false);
    if (!member) return base::fail(member.error());
    if (*member == nullptr || (*member)->is_null()) return std::optional<std::string>();
    if (!(*member)->is_string()) return member_fault(name, "must be a text or null.");
    return (*member)->get<std::string>();
}

Result<std::optional<bool>> Fields::optional_flag(std::string_view name) const {
    auto member = find(name, false);
    if (!member) return base::fail(member.error());
    if (*member == nullptr || (*member)->is_null()) return std::optional<bool>();
    if (!(*member)->is_boolean()) return member_fault(name, "must be true, false or null.");
    return (*member)->get<bool>();
}

Result<bool> Fields::flag_or_false(std::string_view name) const {
    auto member = find(name, false);
    if (!member) return base::fail(member.error());
    if (*member == nullptr) return false;
    if (!(*member)->is_boolean()) return member_fault(name, "must be true or false.");
    return (*member)->get<bool>();
}

Result<std::uint32_t> Fields::uint32(std::string_view name) const {
    auto member = find(name, true);
    if (!member) return base::fail(member.error());
    // The reader keeps a number written with a point or an exponent as a
    // floating-point value, and a negative one as a signed integer.
    if (!(*member)->is_number_unsigned() ||
        (*member)->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return member_fault(name, "must be an integer from 0 to 4294967295.");
    return static_cast<std::uint32_t>((*member)->get<std::uint64_t>());
}

Result<std::vector<std::string>> Fields::texts(std::string_view name) const {
    auto member = find(name, true);
    if (!member) return base::fail(member.error());
    if (!(*member)->is_array()) return member_fault(name, "must be a list of texts.");
    std::vector<std::string> texts;
    texts.reserve((*member)->size());
    for (const auto& item : **member) {
        if (!item.is_string()) return member_fault(name, "must be a list of texts.");
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

Result<Json> Fields::any(std::string_view name) const {
    auto member = find(name, true);
    if (!member) return base::fail(member.error());
    return **member;
}

Result<Channel> Fields::channel(std::string_view name) const {
    auto text = this->text(name);
    if (!text) return base::fail(text.error());
    for (auto channel : {Channel::nightly, Channel::beta, Channel::stable})
        if (*text == desktop_capabilities::name(channel)) return channel;
    return member_fault(name, "must be \"nightly\", \"beta\" or \"stable\".");
}

Result<folder_access::Folder> Fields::folder(std::string_view name) const {
    auto member = find(name, true);
    if (!member) return base::fail(member.error());
    try {
        return (*member)->get<folder_access::Folder>();
    } catch (const std::exception& error) {
        if (auto text = base::json::readable_text(error)) return base::fail(std::move(*text));
        return member_fault(name, "must be \"desktop\", \"documents\" or \"downloads\".");
    }
}

Result<notifications::Notification> Fields::notification(std::string_view name) const {
    auto member = find(name, true);
    if (!member) return base::fail(member.error());
    // The notification's reader takes the repeated members below it,
    // relative to the notification.
    const std::string prefix = member_pointer(name);
    std::vector<std::string> repeated;
    for (const auto& pointer : read_.repeated)
        if (pointer.size() > prefix.size() && pointer.starts_with(prefix) && pointer[prefix.size()] == '/')
            repeated.push_back(pointer.substr(prefix.size()));
    return notifications::read_value(**member, repeated);
}

Result<app_windows::Target> Fields::window_target(std::string_view name) const {
    auto member = find(name, true);
    if (!member) return base::fail(member.error());
    return app_windows::Target::read(read_, member_pointer(name));
}

Result<marlo_pane::Target> Fields::pane_target(std::string_view name) const {
    auto member = find(name, true);
    if (!member) return base::fail(member.error());
    return marlo_pane::Target::read(read_, member_pointer(name));
}

// ---- the kinds' readers -----------------------------------------------------

Result<ExperimentalUI> ExperimentalUI::read(const Fields& fields) {
    auto enabled = fields.optional_flag("enabled");
    if (!enabled) return base::fail(enabled.error());
    return ExperimentalUI{*enabled};
}

Result<AutomationRead> AutomationRead::read(const Fields& f) { return read_automation<AutomationRead>(f); }
Result<AutomationRequest> AutomationRequest::read(const Fields& f) { return read_automation<AutomationRequest>(f); }
Result<AutomationOpenSettings> AutomationOpenSettings::read(const Fields& f) {
    return read_automation<AutomationOpenSettings>(f);
}

Result<NotificationsPost> NotificationsPost::read(const Fields& fields) {
    auto notification = fields.notification("notification");
    if (!notification) return base::fail(notification.error());
    auto even_in_front = fields.flag_or_false("evenInFront");
    if (!even_in_front) return base::fail(even_in_front.error());
    auto picture = fields.optional_text("picture");
    if (!picture) return base::fail(picture.error());
    return NotificationsPost{std::move(*notification), *even_in_front, std::move(*picture)};
}

Result<FolderAccessRead> FolderAccessRead::read(const Fields& f) { return read_folder<FolderAccessRead>(f); }
Result<FolderAccessRequest> FolderAccessRequest::read(const Fields& f) { return read_folder<FolderAccessRequest>(f); }
Result<FolderAccessOpenSettings> FolderAccessOpenSettings::read(const Fields& f) {
    return read_folder<FolderAccessOpenSettings>(f);
}

Result<UpdateChannelSelect> UpdateChannelSelect::read(const Fields& fields) {
    auto channel = fields.channel("channel");
    if (!channel) return base::fail(channel.error());
    return UpdateChannelSelect{*channel};
}

Result<ReleaseGrantsAccountChanged> ReleaseGrantsAccountChanged::read(const Fields& fields) {
    auto account = fields.optional_text("account");
    if (!account) return base::fail(account.error());
    return ReleaseGrantsAccountChanged{std::move(*account)};
}

Result<MarloPaneReadNodes> MarloPaneReadNodes::read(const Fields& fields) {
    auto session = fields.text("session");
    if (!session) return base::fail(session.error());
    auto node_ids = fields.texts("nodeIds");
    if (!node_ids) return base::fail(node_ids.error());
    return MarloPaneReadNodes{std::move(*session), std::move(*node_ids)};
}

Result<MarloPaneSignIn> MarloPaneSignIn::read(const Fields& fields) {
    auto session = fields.text("session");
    if (!session) return base::fail(session.error());
    auto ticket = fields.optional_text("ticket");
    if (!ticket) return base::fail(ticket.error());
    auto origin = fields.optional_text("origin");
    if (!origin) return base::fail(origin.error());
    return MarloPaneSignIn{std::move(*session), std::move(*ticket), std::move(*origin)};
}

Result<MarloPaneSignOut> MarloPaneSignOut::read(const Fields& fields) {
    auto origin = fields.text("origin");
    if (!origin) return base::fail(origin.error());
    return MarloPaneSignOut{std::move(*origin)};
}

Result<MarloPaneTools> MarloPaneTools::read(const Fields& fields) {
    auto session = fields.text("session");
    if (!session) return base::fail(session.error());
    auto target = fields.pane_target("target");
    if (!target) return base::fail(target.error());
    auto request = fields.any("request");
    if (!request) return base::fail(request.error());
    return MarloPaneTools{std::move(*session), std::move(*target), std::move(*request)};
}

Result<WindowPicture> WindowPicture::read(const Fields& fields) {
    auto target = fields.window_target("target");
    if (!target) return base::fail(target.error());
    auto max_side = fields.uint32("maxSide");
    if (!max_side) return base::fail(max_side.error());
    return WindowPicture{std::move(*target), *max_side};
}

// ---- the operation ----------------------------------------------------------

std::string_view Operation::tag() const { return TAGS[kind.index()]; }

Result<Operation> Operation::read(const base::json::Read& read, std::string_view pointer) {
    std::string tag_pointer = std::string(pointer) + "/operation";
    if (std::ranges::find(read.repeated, tag_pointer) != read.repeated.end())
        return base::fail("The member \"operation\" occurs more than once.");
    const auto& object = read.value.at(Json::json_pointer(std::string(pointer)));
    if (!object.is_object()) return base::fail("A native request must be an object.");
    auto tag = object.find("operation");
    if (tag == object.end()) return base::fail("A native request needs an \"operation\".");
    std::size_t position = TAGS.size();
    if (tag->is_string()) {
        position = static_cast<std::size_t>(std::ranges::find(TAGS, tag->get_ref<const std::string&>()) - TAGS.begin());
    } else if (tag->is_number_unsigned() && tag->get<std::uint64_t>() < TAGS.size()) {
        position = static_cast<std::size_t>(tag->get<std::uint64_t>());
    }
    if (position >= TAGS.size()) return base::fail("The native operation is not known.");
    return READERS[position](Fields(read, std::string(pointer), object));
}

}  // namespace wynd::desktop_capabilities
