// The headless desktop's sheets: alerts modal to one window, waiting for a
// test's answer.

#include "backends/headless/headless.hpp"

#include "backends/headless/impl.hpp"

namespace wynd::headless {

void HeadlessDesktop::Impl::finish_sheet(std::uint64_t id, std::optional<shell::AlertAnswer> answer) {
    shell::SheetDone done;
    shell::AlertAnswer given = 0;
    {
        std::lock_guard lock(mutex);
        auto found = sheets.find(id);
        if (found == sheets.end()) return;
        const auto count = found->second.first.request.buttons.size();
        given = answer && *answer < count ? *answer : count;
        done = std::move(found->second.second);
        sheets.erase(found);
    }
    if (done) done(given);
}

Result<std::uint64_t> HeadlessDesktop::begin_sheet(std::string_view window_label, const shell::AlertRequest& request,
                                                   shell::SheetDone done) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->windows.contains(window_label)) return std::unexpected(no_window(window_label).error());
    for (const auto& [id, sheet] : impl_->sheets)
        if (sheet.first.window_label == window_label)
            return base::fail("The window " + std::string(window_label) + " already shows a sheet.");
    const std::uint64_t id = impl_->next_sheet++;
    impl_->sheets.emplace(id, std::make_pair(SheetState{id, std::string(window_label), request}, std::move(done)));
    return id;
}

void HeadlessDesktop::end_sheet(std::uint64_t id) { impl_->finish_sheet(id, std::nullopt); }

bool HeadlessDesktop::has_sheet(std::string_view window_label) const {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [id, sheet] : impl_->sheets)
        if (sheet.first.window_label == window_label) return true;
    return false;
}

std::vector<SheetState> HeadlessDesktop::sheets() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<SheetState> out;
    for (const auto& [id, sheet] : impl_->sheets) out.push_back(sheet.first);
    return out;
}

Status HeadlessDesktop::answer_sheet(std::string window_label, shell::AlertAnswer button) {
    auto done = impl_->call<Status>(
        [this, window_label, button]() -> Status {
            std::optional<std::uint64_t> id;
            {
                std::lock_guard lock(impl_->mutex);
                for (const auto& [key, sheet] : impl_->sheets)
                    if (sheet.first.window_label == window_label) id = key;
            }
            if (!id) return base::fail("The window " + window_label + " shows no sheet.");
            impl_->finish_sheet(*id, button);
            return base::ok();
        },
        std::chrono::seconds(10));
    if (!done) return std::unexpected(done.error());
    return *done;
}

}  // namespace wynd::headless
