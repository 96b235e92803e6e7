#pragma once
// Web views of their own persistent context in the overlay of a window's web
// view (pane_views.cpp).

#include <memory>
#include <string>

#include "backends/gtk/gtk_desktop.hpp"
#include "platform/pane_views.hpp"

namespace wynd::gtk {

// The pane views (pane_views.cpp): web views of their own context laid over
// a window's web view in its overlay.
class GtkPaneViews : public platform::PaneViews {
public:
    // Some window was covered or uncovered, shown, hidden or minimized: every
    // view's delegate hears of it.
    virtual void windows_changed() = 0;
    // The window `label` goes: its pane views go with it, unannounced.
    virtual void host_removed(const std::string& label) = 0;
    // Drops every view and the context (the desktop ends).
    virtual void close() = 0;
    virtual void use_test_network(const TestNetwork& network) = 0;
};
std::unique_ptr<GtkPaneViews> make_pane_views(GtkDesktop::Impl& impl);

}  // namespace wynd::gtk
