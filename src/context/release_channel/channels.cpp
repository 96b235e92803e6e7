#include "context/release_channel/channels.hpp"

#include "context/release_channel/registry.hpp"

namespace wynd::release_channel {
namespace {

using Json = nlohmann::ordered_json;

// A member of an object; nothing when `value` is not an object or lacks it.
const Json* member(const Json* value, std::string_view key) {
    if (value == nullptr || !value->is_object()) return nullptr;
    auto found = value->find(key);
    return found == value->end() ? nullptr : &*found;
}

Channels built_in() { return Channels(registry(), build_channel()); }

}  // namespace

bool Channels::lists_build_channel() const {
    return member(member(&document_, "channels"), build_channel_) != nullptr;
}

std::string_view Channels::current() const {
    return lists_build_channel() ? build_channel_ : std::string_view("dev");
}

const Json* Channels::current_entry() const { return member(member(&document_, "channels"), current()); }

bool Channels::feature_enabled(std::string_view name) const {
    const Json* channels = member(member(&document_, "features"), name);
    if (channels == nullptr || !channels->is_array()) return false;
    const std::string_view running = current();
    for (const Json& element : *channels) {
        if (element.is_string() && element.get_ref<const std::string&>() == running) return true;
    }
    return false;
}

std::string_view Channels::scheme() const {
    const Json* value = member(current_entry(), "scheme");
    if (value == nullptr || !value->is_string()) fatal("channel URL scheme");
    return value->get_ref<const std::string&>();
}

bool Channels::accepts_scheme(std::string_view scheme) const {
    const Json* entry = current_entry();
    if (entry == nullptr) return false;
    const Json* own = member(entry, "scheme");
    if (own != nullptr && own->is_string() && own->get_ref<const std::string&>() == scheme) return true;
    // A development build answers only to its own scheme.
    if (!lists_build_channel()) return false;
    const Json* retired = member(&document_, "retired");
    if (retired == nullptr || !retired->is_object()) fatal("retired release identities");
    for (const Json& identity : *retired) {  // ascending key order
        const Json* value = member(&identity, "scheme");
        if (value != nullptr && value->is_string() && value->get_ref<const std::string&>() == scheme) return true;
    }
    return false;
}

bool lists_build_channel() { return built_in().lists_build_channel(); }
std::string_view current() { return built_in().current(); }
bool feature_enabled(std::string_view name) { return built_in().feature_enabled(name); }
std::string_view scheme() { return built_in().scheme(); }
bool accepts_scheme(std::string_view scheme) { return built_in().accepts_scheme(scheme); }

}  // namespace wynd::release_channel
