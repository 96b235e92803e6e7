// The GTK desktop's pasteboard: the X11 CLIPBOARD selection, read on the main
// thread through GTK's asynchronous requests (the target list, then each
// wanted target in turn) while the asking thread waits. Files come from
// text/uri-list (file: URIs; else x-special/gnome-copied-files), text from
// UTF8_STRING or text/plain;charset=utf-8, HTML from text/html, and the best
// picture the owner offers, PNG first.

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "backends/gtk/impl.hpp"

namespace wynd::gtk {
namespace {

using platform::PasteboardContents;
using platform::PasteboardItem;
namespace types = platform::pasteboard_type;

struct Wanted {
    std::string target;  // the X11 target
    std::string type;    // the pasteboard type it becomes ("" for files)
};

// Pictures in the order they are preferred.
constexpr std::pair<const char*, std::string_view> kPictures[] = {
    {"image/png", types::PNG}, {"image/jpeg", types::JPEG}, {"image/tiff", types::TIFF},
    {"image/bmp", types::BMP}, {"image/gif", types::GIF},
};

struct Read {
    GtkClipboard* clipboard = nullptr;
    std::vector<Wanted> wanted;
    std::size_t next = 0;
    PasteboardContents contents;
    PasteboardItem rest;  // text, HTML and the picture share one item
    std::promise<PasteboardContents> done;
};

// The paths of file: URIs, one item each ("public.file-url" keeps the URI).
void add_files(Read& read, const std::vector<std::string>& uris) {
    for (const auto& uri : uris) {
        if (uri.rfind("file:", 0) != 0) continue;
        read.contents.items.push_back(PasteboardItem{{{std::string(types::FILE_URL), uri}}});
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') out.push_back(line);
        start = end + 1;
    }
    return out;
}

void finish(Read* read) {
    if (!read->rest.entries.empty()) read->contents.items.push_back(std::move(read->rest));
    read->done.set_value(std::move(read->contents));
    delete read;
}

void request_next(Read* read);

void received(GtkClipboard*, GtkSelectionData* data, gpointer user) {
    auto* read = static_cast<Read*>(user);
    const Wanted& wanted = read->wanted[read->next++];
    const gint length = data ? gtk_selection_data_get_length(data) : -1;
    if (length >= 0) {
        const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
        std::string value(bytes ? bytes : "", bytes ? static_cast<std::size_t>(length) : 0);
        if (wanted.target == "text/uri-list") {
            add_files(*read, lines_of(value));
        } else if (wanted.target == "x-special/gnome-copied-files") {
            auto lines = lines_of(value);
            if (!lines.empty()) lines.erase(lines.begin());  // "copy" or "cut"
            add_files(*read, lines);
        } else {
            read->rest.entries.emplace_back(wanted.type, std::move(value));
        }
    }
    // A uri-list that gave files makes the copied-files fallback moot.
    if (read->next < read->wanted.size() && read->wanted[read->next].target == "x-special/gnome-copied-files" &&
        !read->contents.items.empty())
        ++read->next;
    request_next(read);
}

void request_next(Read* read) {
    if (read->next >= read->wanted.size()) return finish(read);
    gtk_clipboard_request_contents(read->clipboard, gdk_atom_intern(read->wanted[read->next].target.c_str(), FALSE),
                                   received, read);
}

void targets_received(GtkClipboard*, GdkAtom* atoms, gint count, gpointer user) {
    auto* read = static_cast<Read*>(user);
    std::set<std::string> offered;
    for (gint i = 0; atoms && i < count; ++i) {
        gchar* name = gdk_atom_name(atoms[i]);
        offered.insert(name);
        g_free(name);
    }
    if (offered.contains("text/uri-list")) read->wanted.push_back({"text/uri-list", ""});
    if (offered.contains("x-special/gnome-copied-files")) read->wanted.push_back({"x-special/gnome-copied-files", ""});
    if (offered.contains("UTF8_STRING")) read->wanted.push_back({"UTF8_STRING", std::string(types::TEXT)});
    else if (offered.contains("text/plain;charset=utf-8"))
        read->wanted.push_back({"text/plain;charset=utf-8", std::string(types::TEXT)});
    if (offered.contains("text/html")) read->wanted.push_back({"text/html", std::string(types::HTML)});
    for (const auto& [target, type] : kPictures) {
        if (offered.contains(target)) {
            read->wanted.push_back({target, std::string(type)});
            break;
        }
    }
    request_next(read);
}

class GtkPasteboard final : public platform::Pasteboard {
public:
    GtkPasteboard(std::shared_ptr<PostQueue> queue, std::thread::id main_thread)
        : queue_(std::move(queue)), main_thread_(main_thread) {}

    Result<PasteboardContents> read_general() override {
        // The answer comes from the main thread's loop: waiting for it there
        // would never end.
        if (std::this_thread::get_id() == main_thread_) return base::fail("The clipboard is read off the main thread.");
        auto* read = new Read;
        auto future = read->done.get_future();
        const bool posted = post_to(queue_, [read] {
            read->clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            gtk_clipboard_request_targets(read->clipboard, targets_received, read);
        });
        if (!posted) {
            delete read;
            return base::fail("The desktop has ended.");
        }
        return future.get();
    }

    // The CLIPBOARD selection, owned by GTK from now on.
    Status write_text(std::string_view text) override {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!clipboard) return base::fail("The clipboard is unavailable.");
        gtk_clipboard_set_text(clipboard, text.data(), gint(text.size()));
        return base::ok();
    }

private:
    std::shared_ptr<PostQueue> queue_;
    std::thread::id main_thread_;
};

}  // namespace

std::unique_ptr<platform::Pasteboard> make_pasteboard(std::shared_ptr<PostQueue> queue) {
    return std::make_unique<GtkPasteboard>(std::move(queue), std::this_thread::get_id());
}

}  // namespace wynd::gtk
