// The GTK desktop's OS-version facts: Linux stands in for the oldest
// supported macOS, so the version gate lets it through.

#include <memory>

#include "backends/gtk/os_version.hpp"
#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

class GtkOsVersion final : public platform::OsVersionFacts {
public:
    platform::OsVersion current() const override { return {15, 0, 0}; }
};

}  // namespace

std::unique_ptr<platform::OsVersionFacts> make_os_version() { return std::make_unique<GtkOsVersion>(); }

}  // namespace wynd::gtk
