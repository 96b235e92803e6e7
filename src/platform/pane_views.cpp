#include "platform/pane_views.hpp"

namespace wynd::platform {
namespace {

class NoPaneViews final : public PaneViews {
public:
    void use_website_data(const std::string&, const std::string&) override {}
    Result<PaneViewId> mount(std::string_view, std::weak_ptr<PaneDelegate>) override {
        return base::fail("This desktop cannot show the MARLO canvas.");
    }
    void remove(PaneViewId) override {}
    Result<HostBounds> host_bounds(PaneViewId) const override { return base::fail("The canvas view is gone."); }
    void set_frame(PaneViewId, const PaneFrame&) override {}
    void set_hidden(PaneViewId, bool) override {}
    bool hidden(PaneViewId) const override { return true; }
    void load(PaneViewId, const std::string&) override {}
    std::optional<std::string> url(PaneViewId) const override { return std::nullopt; }
    bool loading(PaneViewId) const override { return false; }
    void stop(PaneViewId) override {}
    bool window_shows(PaneViewId) const override { return false; }
    void snapshot(PaneViewId, std::function<void(std::optional<PanePicture>)> done) override { done(std::nullopt); }
    void evaluate(PaneViewId, const std::string&, std::function<void(Result<std::string>)> done) override {
        done(base::fail("The canvas view is gone."));
    }
    void set_download_delegate(PaneDownloadId, std::weak_ptr<PaneDownloadDelegate>) override {}
};

}  // namespace

PaneViews& no_pane_views() {
    static NoPaneViews without;
    return without;
}

}  // namespace wynd::platform
