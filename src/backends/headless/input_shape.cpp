// The headless desktop's input shapes and their control socket operation
// (listed in control_protocol.cpp).

#include "backends/headless/input_shape.hpp"

#include "backends/headless/control_protocol.hpp"

namespace wynd::headless {
namespace {

class HeadlessShapeTransaction final : public platform::ShapeTransaction {
public:
    explicit HeadlessShapeTransaction(HeadlessInputShapes& service) : service_(service) {}

    Status set_shape(std::uint64_t window, std::span<const platform::LocalRect> rects) override {
        if (service_.shapes_fail()) return base::fail("Could not allocate event shape");
        pending_.emplace_back(window, std::vector<platform::LocalRect>(rects.begin(), rects.end()));
        return base::ok();
    }
    Status set_drawn_shape(std::uint64_t window, std::span<const platform::LocalRect> rects) override {
        drawn_.emplace_back(window, std::vector<platform::LocalRect>(rects.begin(), rects.end()));
        return base::ok();
    }
    void commit() override {
        service_.record(std::move(pending_), std::move(drawn_));
        pending_.clear();
        drawn_.clear();
    }

private:
    HeadlessInputShapes& service_;
    ShapeCommit pending_;
    ShapeCommit drawn_;
};

}  // namespace

Status HeadlessInputShapes::open() {
    std::lock_guard lock(mutex_);
    if (open_failure_) return base::fail(*open_failure_);
    return base::ok();
}

bool HeadlessInputShapes::has_function(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return !removed_.contains(name);
}

std::unique_ptr<platform::ShapeTransaction> HeadlessInputShapes::begin() {
    std::lock_guard lock(mutex_);
    if (transactions_fail_) return nullptr;
    return std::make_unique<HeadlessShapeTransaction>(*this);
}

void HeadlessInputShapes::fail_open(std::optional<std::string> sentence) {
    std::lock_guard lock(mutex_);
    open_failure_ = std::move(sentence);
}
void HeadlessInputShapes::remove_function(std::string name) {
    std::lock_guard lock(mutex_);
    removed_.insert(std::move(name));
}
void HeadlessInputShapes::fail_transactions(bool fail) {
    std::lock_guard lock(mutex_);
    transactions_fail_ = fail;
}
void HeadlessInputShapes::fail_shapes(bool fail) {
    std::lock_guard lock(mutex_);
    shapes_fail_ = fail;
}
bool HeadlessInputShapes::shapes_fail() const {
    std::lock_guard lock(mutex_);
    return shapes_fail_;
}

std::vector<ShapeCommit> HeadlessInputShapes::commits() const {
    std::lock_guard lock(mutex_);
    return commits_;
}

std::optional<std::vector<platform::LocalRect>> HeadlessInputShapes::shape(std::uint64_t window) const {
    std::lock_guard lock(mutex_);
    auto found = shapes_.find(window);
    if (found == shapes_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::vector<platform::LocalRect>> HeadlessInputShapes::drawn_shape(std::uint64_t window) const {
    std::lock_guard lock(mutex_);
    auto found = drawn_.find(window);
    if (found == drawn_.end()) return std::nullopt;
    return found->second;
}

void HeadlessInputShapes::record(ShapeCommit commit, ShapeCommit drawn) {
    std::lock_guard lock(mutex_);
    for (auto& [window, rects] : drawn) drawn_[window] = std::move(rects);
    for (const auto& [window, rects] : commit) shapes_[window] = rects;
    commits_.push_back(std::move(commit));
}

namespace control {
namespace {

std::string shape_commits(HeadlessDesktop& desktop, const Json&) {
    return after_earlier_actions(desktop, [&] {
        Json list = Json::array();
        for (const auto& commit : desktop.input_shapes().commits()) {
            Json one = Json::array();
            for (const auto& [window, rects] : commit) {
                Json shape = Json::array();
                for (const auto& r : rects) shape.push_back(Json::array({r.x, r.y, r.width, r.height}));
                one.push_back(Json{{"window", window}, {"rects", std::move(shape)}});
            }
            list.push_back(std::move(one));
        }
        return ok(std::move(list));
    });
}

constexpr Operation kInputShapeOperations[] = {
    {"shape_commits", shape_commits},
};

}  // namespace

std::span<const Operation> input_shape_operations() { return kInputShapeOperations; }

}  // namespace control
}  // namespace wynd::headless
