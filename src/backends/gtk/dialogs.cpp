// Native dialogs for pages: GtkFileChooserDialog for the open panels (several
// files, or one folder) and the save panel (with the overwrite confirmation),
// GtkMessageDialog for the error alert. Each is shown without a nested loop
// and answers through its callback when the user responds; several may be
// open at once. Dialogs still open at shutdown are destroyed unanswered.

#include <algorithm>
#include <memory>
#include <utility>

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

// The key of a save panel's completion on its dialog.
constexpr const char* SAVE_DONE = "wynd-save-panel-done";

// What one open dialog answers with: its response id.
struct Pending {
    GtkDesktop::Impl* impl;
    std::function<void(GtkDialog*, int)> answer;
};

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    auto answer = std::move(pending->answer);
    pending->impl->dialogs.erase(GTK_WIDGET(dialog));
    if (answer) answer(dialog, response);
    gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `pending` through the handler's destroy notify
}

void show(GtkDesktop::Impl* impl, GtkWidget* dialog, std::function<void(GtkDialog*, int)> answer) {
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_dialog_response), new Pending{impl, std::move(answer)},
                          [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    impl->dialogs.insert(dialog);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

std::string chosen_path(GtkFileChooser* chooser) {
    std::string out;
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
        out = name;
        g_free(name);
    }
    return out;
}

}  // namespace

void GtkDesktop::Impl::close_dialogs() {
    auto open = std::move(dialogs);
    dialogs.clear();
    for (GtkWidget* dialog : open) gtk_widget_destroy(dialog);
}

bool GtkDesktop::show_open_panel(const shell::OpenPanelRequest& request, shell::OpenPanelDone done) {
    if (impl_->ended) return false;
    const bool folder = request.choose == shell::OpenPanelRequest::Choose::folder;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), nullptr,
        folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), !folder);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), FALSE);
    show(impl_.get(), dialog, [done = std::move(done)](GtkDialog* dialog, int response) {
        if (response != GTK_RESPONSE_ACCEPT) return done(std::nullopt);
        std::vector<shell::PanelEntry> entries;
        GSList* uris = gtk_file_chooser_get_uris(GTK_FILE_CHOOSER(dialog));
        for (GSList* at = uris; at; at = at->next) {
            const char* uri = static_cast<const char*>(at->data);
            if (gchar* path = g_filename_from_uri(uri, nullptr, nullptr)) {
                entries.push_back({shell::PanelEntry::Kind::path, path});
                g_free(path);
            } else {
                entries.push_back({shell::PanelEntry::Kind::url, uri});
            }
        }
        g_slist_free_full(uris, g_free);
        done(std::move(entries));
    });
    return true;
}

bool GtkDesktop::show_save_panel(const shell::SavePanelRequest& request, shell::SavePanelDone done) {
    if (impl_->ended) return false;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title ? request.title->c_str() : nullptr, nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    if (request.folder) gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
    if (request.name) gtk_file_chooser_set_current_name(chooser, request.name->c_str());
    // The completion is shared with answer_save_panel; whichever answers
    // first takes it.
    auto shared = std::make_shared<shell::SavePanelDone>(std::move(done));
    g_object_set_data_full(G_OBJECT(dialog), SAVE_DONE, new std::shared_ptr<shell::SavePanelDone>(shared),
                           [](gpointer data) { delete static_cast<std::shared_ptr<shell::SavePanelDone>*>(data); });
    show(impl_.get(), dialog, [shared](GtkDialog* dialog, int response) {
        auto done = std::exchange(*shared, nullptr);
        if (!done) return;
        if (response != GTK_RESPONSE_ACCEPT) return done(std::nullopt);
        std::string path = chosen_path(GTK_FILE_CHOOSER(dialog));
        if (path.empty()) return done(std::nullopt);
        done(std::move(path));
    });
    return true;
}

Status GtkDesktop::answer_save_panel(const std::optional<std::string>& path) {
    for (GtkWidget* dialog : impl_->dialogs) {
        auto* held = static_cast<std::shared_ptr<shell::SavePanelDone>*>(g_object_get_data(G_OBJECT(dialog), SAVE_DONE));
        if (!held) continue;
        auto done = std::exchange(**held, nullptr);
        impl_->dialogs.erase(dialog);
        gtk_widget_destroy(dialog);
        if (done) done(path);
        return base::ok();
    }
    return base::fail("No save panel is on screen.");
}

std::optional<std::string> GtkDesktop::save_panel_name() const {
    for (GtkWidget* dialog : impl_->dialogs) {
        if (!g_object_get_data(G_OBJECT(dialog), SAVE_DONE)) continue;
        gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
        std::string text = name ? name : "";
        g_free(name);
        return text;
    }
    return std::nullopt;
}

bool GtkDesktop::show_message_dialog(const shell::MessageDialogRequest& request, shell::MessageDialogDone done) {
    if (impl_->ended) return false;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0),
                                               request.error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                               "%s", request.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    show(impl_.get(), dialog, [done = std::move(done)](GtkDialog*, int) { done(); });
    return true;
}

std::vector<std::string> GtkDesktop::dialog_titles() const {
    std::vector<std::string> titles;
    for (GtkWidget* dialog : impl_->dialogs) {
        const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
        titles.emplace_back(title ? title : "");
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

}  // namespace wynd::gtk
