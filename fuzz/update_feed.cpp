// A feed answer comes from the network: any body must be refused or read
// into a release whose version is a semantic version that reads back the
// same and whose address is HTTPS. The whole input is also read as a version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/semver.hpp"
#include "updates/updater/download_client.hpp"
#include "updates/updater/feed.hpp"

using namespace wynd::updater;

namespace {
void check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (auto release = parse_release(body)) {
        auto version = wynd::base::SemVer::parse(release->version);
        check(version.has_value());
        check(allowed_download_url(release->url));
    }
    const auto lossy = utf8_lossy(body);
    check(utf8_lossy(lossy) == lossy);
    if (auto version = wynd::base::SemVer::parse(body)) {
        auto again = wynd::base::SemVer::parse(version->text());
        check(again && *again == *version && again->text() == version->text());
        check((*version <=> *again) == 0);
        (void)version->pre_first();
    }
    return 0;
}
