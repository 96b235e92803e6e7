// Modal alerts as GTK message dialogs. The dialog runs in our own loop, so
// posted tasks keep running while it is up and quitting ends it.

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {

namespace {

void on_response(GtkDialog*, gint response, gpointer data) {
    auto* impl = static_cast<GtkDesktop::Impl*>(data);
    impl->alert_response = response;
}

}  // namespace

shell::AlertAnswer GtkDesktop::alert(const shell::AlertRequest& request) {
    const auto count = request.buttons.size();
    // One modal alert at a time; a nested one is dismissed.
    if (impl_->ended || impl_->alert_dialog) return count;
    GtkWindow* parent = nullptr;
    for (auto& label : impl_->window_order)
        if (auto* entry = impl_->find(label); entry && entry->focused) parent = GTK_WINDOW(entry->window);
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
                                               request.message.c_str());
    if (!request.detail.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", request.detail.c_str());
    for (std::size_t i = 0; i < count; ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(), gint(i));
    if (count > 0) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    gtk_window_set_title(GTK_WINDOW(dialog), "");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), request.bring_forward);
    impl_->alert_dialog = dialog;
    impl_->alert_response.reset();
    gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(on_response), impl_.get());
    gtk_widget_show_all(dialog);
    if (request.bring_forward) gtk_window_present(GTK_WINDOW(dialog));
    impl_->serve([this] { return impl_->alert_response.has_value() || impl_->quit_requested || impl_->ended; },
                 std::nullopt);
    int response = impl_->alert_response.value_or(GTK_RESPONSE_DELETE_EVENT);
    g_signal_handler_disconnect(dialog, handler);
    gtk_widget_destroy(dialog);
    impl_->alert_dialog = nullptr;
    impl_->alert_response.reset();
    if (response >= 0 && std::size_t(response) < count) return std::size_t(response);
    // Escape or the window's close: with two or more buttons the last one
    // answers it, else the alert was dismissed.
    if (count >= 2) return count - 1;
    return count;
}

Status GtkDesktop::answer_alert(shell::AlertAnswer button) {
    if (!impl_->alert_dialog) return base::fail("No alert is on screen.");
    gtk_dialog_response(GTK_DIALOG(impl_->alert_dialog), gint(button));
    return base::ok();
}

bool GtkDesktop::alert_on_screen() const { return impl_->alert_dialog != nullptr; }

}  // namespace wynd::gtk
