// Helper of bench_gtk_first_page: the bare program it compares the desktop
// with. One GTK window holding one WebKitGTK web view that loads one page
// painted like the desktop's own pages (the same background colour), then
// runs until it is ended. Needs an X display.

#include <cstdio>

#if defined(WYND_HAVE_GTK)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

const char* kPage = R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Bare</title>
<style>body { background: #f6f6f4; color: #1c1c1e; font: 15px system-ui, sans-serif; margin: 0; padding: 2rem; }</style>
</head><body><h1>Bare</h1><p>One window, one web view.</p></body></html>)";

}  // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("bench_gtk_bare_window: no X display.\n", stderr);
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "http://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
#else
int main() {
    std::fputs("bench_gtk_bare_window needs the GTK desktop, which this build lacks.\n", stderr);
    return 0;
}
#endif
