// Sheets on the GTK desktop: a message dialog transient for its window and
// modal to it alone (the two form a window group of their own, so the
// application's other windows keep taking input). The loop goes on while it
// is up; its answer comes back through the completion.

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {

namespace {

struct SheetData {
    GtkDesktop::Impl* impl;
    std::uint64_t id;
};

void on_sheet_response(GtkDialog*, gint response, gpointer data) {
    auto* sheet = static_cast<SheetData*>(data);
    auto found = sheet->impl->sheets.find(sheet->id);
    if (found == sheet->impl->sheets.end()) return;
    const std::size_t count = found->second.buttons;
    // A button, or anything else (the window manager's close, an end).
    const std::size_t answer = response >= 0 && std::size_t(response) < count ? std::size_t(response) : count;
    sheet->impl->finish_sheet(sheet->id, answer);
}

// Escape: the last of two or more buttons answers it.
gboolean on_sheet_escape(GtkDialog* dialog, gpointer data) {
    auto* sheet = static_cast<SheetData*>(data);
    auto found = sheet->impl->sheets.find(sheet->id);
    if (found == sheet->impl->sheets.end()) return FALSE;
    const std::size_t count = found->second.buttons;
    g_signal_stop_emission_by_name(dialog, "close");
    gtk_dialog_response(dialog, count >= 2 ? gint(count - 1) : GTK_RESPONSE_NONE);
    return TRUE;
}

}  // namespace

void GtkDesktop::Impl::finish_sheet(std::uint64_t id, shell::AlertAnswer answer) {
    auto found = sheets.find(id);
    if (found == sheets.end()) return;
    Sheet sheet = std::move(found->second);
    sheets.erase(found);
    gtk_widget_destroy(sheet.dialog);
    if (sheet.done && !ended) sheet.done(answer);
}

void GtkDesktop::Impl::end_sheets_of(const std::string& label) {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, sheet] : sheets)
        if (sheet.label == label) ids.push_back(id);
    for (auto id : ids) {
        auto found = sheets.find(id);
        if (found != sheets.end()) finish_sheet(id, found->second.buttons);
    }
}

Result<std::uint64_t> GtkDesktop::begin_sheet(std::string_view window_label, const shell::AlertRequest& request,
                                              shell::SheetDone done) {
    auto* entry = impl_->find(window_label);
    if (!entry) return std::unexpected(no_window(window_label).error());
    if (has_sheet(window_label)) return base::fail("The window " + std::string(window_label) + " already shows a sheet.");
    GtkWindow* parent = GTK_WINDOW(entry->window);
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", request.message.c_str());
    if (!request.detail.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", request.detail.c_str());
    for (std::size_t i = 0; i < request.buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(), gint(i));
    if (!request.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    gtk_window_set_title(GTK_WINDOW(dialog), "");
    // Modal to its window alone.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, parent);
    gtk_window_group_add_window(group, GTK_WINDOW(dialog));
    g_object_unref(group);
    const std::uint64_t id = impl_->next_sheet++;
    impl_->sheets.emplace(id, Impl::Sheet{std::string(window_label), dialog, request.buttons.size(), std::move(done)});
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_sheet_response), new SheetData{impl_.get(), id},
                          [](gpointer data, GClosure*) { delete static_cast<SheetData*>(data); }, GConnectFlags(0));
    g_signal_connect_data(dialog, "close", G_CALLBACK(on_sheet_escape), new SheetData{impl_.get(), id},
                          [](gpointer data, GClosure*) { delete static_cast<SheetData*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(dialog);
    return id;
}

void GtkDesktop::end_sheet(std::uint64_t id) {
    auto found = impl_->sheets.find(id);
    if (found == impl_->sheets.end()) return;
    impl_->finish_sheet(id, found->second.buttons);
}

bool GtkDesktop::has_sheet(std::string_view window_label) const {
    for (const auto& [id, sheet] : impl_->sheets)
        if (sheet.label == window_label) return true;
    return false;
}

Status GtkDesktop::answer_sheet(std::string_view window_label, shell::AlertAnswer button) {
    for (const auto& [id, sheet] : impl_->sheets) {
        if (sheet.label != window_label) continue;
        gtk_dialog_response(GTK_DIALOG(sheet.dialog), gint(button));
        return base::ok();
    }
    return base::fail("The window " + std::string(window_label) + " shows no sheet.");
}

Status GtkDesktop::escape_sheet(std::string_view window_label) {
    for (const auto& [id, sheet] : impl_->sheets) {
        if (sheet.label != window_label) continue;
        g_signal_emit_by_name(sheet.dialog, "close");
        return base::ok();
    }
    return base::fail("The window " + std::string(window_label) + " shows no sheet.");
}

}  // namespace wynd::gtk
