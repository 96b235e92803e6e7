// wynd-alert <title> <message> <button>: shows a message with one button and
// waits until it is dismissed. On a display it is a GTK dialog; without one
// (or without GTK) the title and message go to standard error. Each text is
// one argument and only ever shown, never interpreted.
#include <cstdio>

#ifdef WYND_ALERT_GTK
#include <gtk/gtk.h>
#endif

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: wynd-alert <title> <message> <button>\n", stderr);
        return 2;
    }
#ifdef WYND_ALERT_GTK
    if (gtk_init_check(nullptr, nullptr)) {
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE,
                                                   "%s", argv[1]);
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", argv[2]);
        // The title also names the window, so window lists show what it is about.
        gtk_window_set_title(GTK_WINDOW(dialog), argv[1]);
        gtk_dialog_add_button(GTK_DIALOG(dialog), argv[3], GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        (void)gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        return 0;
    }
#endif
    std::fprintf(stderr, "%s\n%s\n", argv[1], argv[2]);
    return 0;
}
