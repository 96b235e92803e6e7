#pragma once
// The headless desktop's input shapes: a shape service that tests can make
// fail when it is opened (with a sentence, or by leaving named functions
// out) or when a transaction is made, and that records every commit: the
// shapes of one transaction by window number, in the order they were set.
// Drawn shapes are kept by window number.
// The control socket reads the commits ({"op":"shape_commits"}).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/input_shape.hpp"

namespace wynd::headless {

// One committed transaction: (window number, rectangles) in the order set.
using ShapeCommit = std::vector<std::pair<std::uint64_t, std::vector<platform::LocalRect>>>;

class HeadlessInputShapes final : public platform::InputShapes {
public:
    Status open() override;
    bool has_function(std::string_view name) const override;
    std::unique_ptr<platform::ShapeTransaction> begin() override;

    // ---- tests ------------------------------------------------------------
    // `open` fails with this sentence (nullopt: it succeeds).
    void fail_open(std::optional<std::string> sentence);
    // Functions the service lacks.
    void remove_function(std::string name);
    // `begin` answers nullptr.
    void fail_transactions(bool fail);
    // Building a shape fails ("Could not allocate event shape").
    void fail_shapes(bool fail);
    std::vector<ShapeCommit> commits() const;
    // The last committed shape of a window number.
    std::optional<std::vector<platform::LocalRect>> shape(std::uint64_t window) const;
    // The last committed drawn shape of a window number.
    std::optional<std::vector<platform::LocalRect>> drawn_shape(std::uint64_t window) const;

    void record(ShapeCommit commit, ShapeCommit drawn);
    bool shapes_fail() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> open_failure_;
    std::set<std::string, std::less<>> removed_;
    bool transactions_fail_ = false;
    bool shapes_fail_ = false;
    std::vector<ShapeCommit> commits_;
    std::map<std::uint64_t, std::vector<platform::LocalRect>> shapes_;
    std::map<std::uint64_t, std::vector<platform::LocalRect>> drawn_;
};

}  // namespace wynd::headless
