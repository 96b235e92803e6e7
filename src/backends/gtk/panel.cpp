// The progress panel as a small GTK window: a title, a wrapping detail label
// and a pulsing progress bar, 332 x 92 with the label and the bar where a
// bottom-left origin puts them at (22, 43, 288, 36) and (22, 17, 288, 16).
// The panel never takes focus: it is mapped without focus and refuses it.

#include <memory>
#include <utility>
#include <vector>

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {

namespace {

constexpr int kWidth = 332;
constexpr int kHeight = 92;
constexpr int kInset = 22;
constexpr int kInnerWidth = 288;
constexpr int kLabelHeight = 36;
constexpr int kBarHeight = 16;
// Top edges, from the bottom-left origins 43 and 17.
constexpr int kLabelTop = kHeight - 43 - kLabelHeight;
constexpr int kBarTop = kHeight - 17 - kBarHeight;
constexpr guint kPulseMs = 100;

gboolean pulse(gpointer data) {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(data));
    return G_SOURCE_CONTINUE;
}

// The panel has no close button; a close asked by the window manager is
// refused, the panel goes when its owner closes it.
gboolean refuse_delete(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

void apply(PanelWidgets& widgets, const shell::ProgressPanelState& state) {
    gtk_window_set_title(GTK_WINDOW(widgets.window), state.title.c_str());
    gtk_label_set_text(GTK_LABEL(widgets.label), state.label.c_str());
    gtk_widget_set_visible(widgets.label, !state.label_hidden);
}

class GtkProgressPanel final : public shell::ProgressPanel {
public:
    explicit GtkProgressPanel(std::shared_ptr<PanelWidgets> widgets) : widgets_(std::move(widgets)) {}
    ~GtkProgressPanel() override { close(); }

    void update(const shell::ProgressPanelState& state) override {
        if (widgets_->window) apply(*widgets_, state);
    }
    void close() override { widgets_->destroy(); }

private:
    std::shared_ptr<PanelWidgets> widgets_;
};

}  // namespace

void PanelWidgets::destroy() {
    if (pulse_source) g_source_remove(std::exchange(pulse_source, 0));
    if (window) gtk_widget_destroy(std::exchange(window, nullptr));
    label = nullptr;
    bar = nullptr;
}

void GtkDesktop::Impl::close_panels() {
    auto open = std::move(panels);
    panels.clear();
    for (auto& weak : open)
        if (auto widgets = weak.lock()) widgets->destroy();
}

std::unique_ptr<shell::ProgressPanel> GtkDesktop::show_progress_panel(const shell::ProgressPanelState& state) {
    if (impl_->ended) return nullptr;
    auto widgets = std::make_shared<PanelWidgets>();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "delete-event", G_CALLBACK(refuse_delete), nullptr);

    // The bar sits in a fixed layout of the panel's size. The label lies over
    // it, so that a wrapped label's height never resizes the panel.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), overlay);
    GtkWidget* content = gtk_fixed_new();
    gtk_widget_set_size_request(content, kWidth, kHeight);
    gtk_container_add(GTK_CONTAINER(overlay), content);

    GtkWidget* bar = gtk_progress_bar_new();
    gtk_widget_set_size_request(bar, kInnerWidth, kBarHeight);
    gtk_fixed_put(GTK_FIXED(content), bar, kInset, kBarTop);

    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    // Wraps inside the label's own width rather than asking for more.
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    gtk_widget_set_size_request(label, kInnerWidth, kLabelHeight);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_start(label, kInset);
    gtk_widget_set_margin_top(label, kLabelTop);
    // Shown and hidden by the panel's state alone.
    gtk_widget_set_no_show_all(label, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), label);

    widgets->window = window;
    widgets->label = label;
    widgets->bar = bar;
    apply(*widgets, state);
    gtk_widget_show_all(window);
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
    widgets->pulse_source = g_timeout_add(kPulseMs, pulse, bar);

    std::erase_if(impl_->panels, [](const std::weak_ptr<PanelWidgets>& weak) { return weak.expired(); });
    impl_->panels.push_back(widgets);
    return std::make_unique<GtkProgressPanel>(std::move(widgets));
}

}  // namespace wynd::gtk
