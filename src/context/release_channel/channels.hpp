#pragma once
// Readers of the release-channel registry: the running channel, the feature
// switches and the deep-link schemes. The free functions read the built-in
// registry with this build's channel; `Channels` answers the same questions
// for any document and build channel (an unlisted build channel runs as
// `dev`), which is how a development build of the same code behaves.

#include <string_view>

#include <nlohmann/json.hpp>

namespace wynd::release_channel {

class Channels {
public:
    // Both must outlive this reader.
    Channels(const nlohmann::ordered_json& document, std::string_view build_channel)
        : document_(document), build_channel_(build_channel) {}

    // Whether `channels` has an entry for the build channel (a shipped build).
    bool lists_build_channel() const;
    // The running channel: the build channel when listed, else "dev".
    std::string_view current() const;
    // The running channel's entry in `channels`, or nullptr.
    const nlohmann::ordered_json* current_entry() const;
    // True when `features[name]` is a list holding the running channel's
    // name as a text (other elements are skipped). Anything missing: false.
    bool feature_enabled(std::string_view name) const;
    // `scheme` of the running channel's entry; stops the process with
    // "channel URL scheme" when it is missing or not a text.
    std::string_view scheme() const;
    // Whether an opened link with URL scheme `scheme` belongs to this
    // application: the running channel's scheme (exact, case-sensitive), or,
    // in a shipped build only, a retired identity's scheme. Stops the process
    // with "retired release identities" when `retired` is not an object.
    bool accepts_scheme(std::string_view scheme) const;

private:
    const nlohmann::ordered_json& document_;
    std::string_view build_channel_;
};

// The same questions against the built-in registry and this build's channel.
bool lists_build_channel();
std::string_view current();
bool feature_enabled(std::string_view name);
std::string_view scheme();
bool accepts_scheme(std::string_view scheme);

}  // namespace wynd::release_channel
