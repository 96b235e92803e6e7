#include "dispatch/call.hpp"

#include "dispatch/bytes_of.hpp"

namespace wynd::dispatch {

std::string Call::missing(std::string_view key) const {
    return "The command " + command() + " needs the argument " + std::string(key) + ".";
}

std::string Call::wrong_type(std::string_view key, std::string_view expected) const {
    return "The argument " + std::string(key) + " of the command " + command() + " must be " + std::string(expected) +
           ".";
}

std::string Call::not_valid(std::string_view key) const {
    return "The argument " + std::string(key) + " of the command " + command() + " is not valid";
}

Result<const Json*> Call::member(std::string_view key) const {
    const Json* payload = request_.json();
    if (payload == nullptr)
        return base::fail("The command " + command() + " takes an argument object, not raw bytes (reading " +
                          std::string(key) + ").");
    if (payload->is_null()) return nullptr;
    if (!payload->is_object())
        return base::fail("The command " + command() + " takes an argument object (reading " + std::string(key) +
                          ").");
    auto it = payload->find(key);
    return it == payload->end() ? nullptr : &*it;
}

Result<std::string> Call::window_label() const {
    if (request_.window_label.empty())
        return base::fail("The command " + command() + " needs the calling window, and this page is in none.");
    return request_.window_label;
}

Result<shell::WebviewWindow> Call::window() const {
    auto label = window_label();
    if (!label) return base::fail(label.error());
    const std::string& webview = request_.webview_label.empty() ? *label : request_.webview_label;
    auto found = app_.get_webview_window(webview);
    if (!found) return base::fail("The command " + command() + " needs the calling window, and it no longer exists.");
    return *found;
}

Result<shell::Channel> Call::channel(std::string_view key) const {
    auto found = member(key);
    if (!found) return base::fail(found.error());
    if (*found == nullptr) return base::fail(missing(key));
    auto channel = app_.channel(request_, **found);
    if (!channel) return base::fail("The argument " + std::string(key) + " of the command " + command() +
                                    " is not a channel: " + channel.error());
    return channel;
}

Result<shell::Bytes> Call::bytes(std::string_view what) const { return ipc::bytes_of(request_.payload, what); }

}  // namespace wynd::dispatch
