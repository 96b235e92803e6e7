// The GTK desktop's pasteboard: the X11 CLIPBOARD selection, read on the main
// thread through GTK's asynchronous requests (the target list, then each
// wanted target in turn) while the asking thread waits. Files come from
// text/uri-list (file: URIs; else x-special/gnome-copied-files), text from
// UTF8_STRING or text/plain;charset=utf-8, HTML from text/html, and the best
// picture the owner offers, PNG first.
//
// Writing takes the selection with gtk_clipboard_set_with_data in a main
// thread step the writing job waits for. One selection holds everything, so
// several items are flattened: text/uri-list (every item's file URL and link
// in item order, CRLF), x-special/gnome-copied-files ("copy" and the file
// URLs, when there are files), _NETSCAPE_URL (the first link, then its title
// on a line of its own when it has one), the text targets from the first
// item with text, text/html and image/png from the first item with each. A
// clipboard manager may keep it all after we quit.
//
// The change count: the selection's owner changes (XFixes, GTK's
// owner-change) arrive on the main thread some time after the change. Each
// write of ours counts at once, in the write's own step, and its late event
// is skipped (a count of our own writes still pending); every other owner
// change counts, another client's and our own pages' copies alike (WebKit
// writes the selection from this process too). A clear takes effect with the
// write that follows it, so a copy is one owner change, as it is one clear
// where the change count comes from; a clear whose write fails gives the
// selection up.

#include <atomic>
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

// The WebKit marker as GTK's WebKit names it.
constexpr const char* WEBKIT_MARKER_TARGET = "org.webkitgtk.WebKit.custom-pasteboard-data";

constexpr guint TEXT_INFO = 1u << 30;  // the text targets' info; others are indices

void offer_data(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
    const auto* offer = static_cast<const SelectionOffer*>(user);
    if (info == TEXT_INFO) {
        if (offer->text) gtk_selection_data_set_text(data, offer->text->data(), gint(offer->text->size()));
        return;
    }
    if (info >= offer->targets.size()) return;
    const auto& [target, bytes] = offer->targets[info];
    gtk_selection_data_set(data, gdk_atom_intern(target.c_str(), FALSE), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), gint(bytes.size()));
}

void drop_offer(GtkClipboard*, gpointer user) { delete static_cast<SelectionOffer*>(user); }

}  // namespace

SelectionOffer flatten_items(const std::vector<PasteboardItem>& items) {
    SelectionOffer offer;
    std::string uris, copied, netscape;
    std::optional<std::string> html, png;
    for (const auto& item : items) {
        const auto* file = item.find(types::FILE_URL);
        const auto* link = item.find(types::URL);
        if (file) {
            uris += *file + "\r\n";
            copied += "\n" + *file;
        }
        if (link) {
            uris += *link + "\r\n";
            if (netscape.empty()) {
                netscape = *link;
                if (const auto* title = item.find(types::URL_NAME)) netscape += "\n" + *title;
            }
        }
        if (const auto* text = item.find(types::TEXT); text && !offer.text) offer.text = *text;
        if (const auto* markup = item.find(types::HTML); markup && !html) html = *markup;
        if (const auto* picture = item.find(types::PNG); picture && !png) png = *picture;
    }
    if (!uris.empty()) offer.targets.emplace_back("text/uri-list", uris);
    if (!copied.empty()) offer.targets.emplace_back("x-special/gnome-copied-files", "copy" + copied);
    if (!netscape.empty()) offer.targets.emplace_back("_NETSCAPE_URL", netscape);
    if (html) offer.targets.emplace_back("text/html", *html);
    if (png) offer.targets.emplace_back("image/png", *png);
    return offer;
}

namespace {

// The application's name of a target.
std::string type_of_target(const std::string& target) {
    if (target == WEBKIT_MARKER_TARGET) return std::string(types::WEBKIT_MARKER);
    if (target == "UTF8_STRING" || target == "STRING" || target == "TEXT" || target == "COMPOUND_TEXT" ||
        target.starts_with("text/plain"))
        return std::string(types::TEXT);
    if (target == "text/html") return std::string(types::HTML);
    if (target == "text/uri-list" || target == "x-special/gnome-copied-files") return std::string(types::FILE_URL);
    if (target == "_NETSCAPE_URL") return std::string(types::URL);
    if (target == "image/png") return std::string(types::PNG);
    if (target == "image/jpeg") return std::string(types::JPEG);
    if (target == "image/tiff") return std::string(types::TIFF);
    if (target == "image/bmp") return std::string(types::BMP);
    if (target == "image/gif") return std::string(types::GIF);
    return target;
}

class GtkPasteboard final : public platform::Pasteboard {
public:
    GtkPasteboard(std::shared_ptr<PostQueue> queue, std::thread::id main_thread)
        : queue_(std::move(queue)), main_thread_(main_thread) {
        clipboard_ = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        owner_handler_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(owner_changed), this);
    }
    ~GtkPasteboard() override {
        if (clipboard_ && owner_handler_) g_signal_handler_disconnect(clipboard_, owner_handler_);
    }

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
        auto contents = future.get();
        contents.change_count = static_cast<std::uint64_t>(count_.load());
        return contents;
    }

    // The CLIPBOARD selection, owned by GTK from now on.
    Status write_text(std::string_view text) override {
        cleared_ = true;
        ++count_;
        SelectionOffer offer;
        offer.text = std::string(text);
        return take(std::move(offer));
    }

    Result<std::int64_t> change_count() override { return count_.load(); }

    Result<std::optional<std::vector<std::string>>> types() override {
        using Types = std::optional<std::vector<std::string>>;
        return on_main<Types>([](std::promise<Types>* answer) {
            gtk_clipboard_request_targets(
                gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                [](GtkClipboard*, GdkAtom* atoms, gint count, gpointer user) {
                    std::unique_ptr<std::promise<Types>> answer(static_cast<std::promise<Types>*>(user));
                    if (!atoms || count <= 0) return answer->set_value(std::nullopt);
                    std::vector<std::string> out;
                    for (gint i = 0; i < count; ++i) {
                        gchar* name = gdk_atom_name(atoms[i]);
                        std::string type = type_of_target(name);
                        g_free(name);
                        if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(std::move(type));
                    }
                    answer->set_value(std::move(out));
                },
                answer);
        });
    }

    Result<std::optional<std::string>> string() override {
        using Text = std::optional<std::string>;
        return on_main<Text>([](std::promise<Text>* answer) {
            gtk_clipboard_request_text(
                gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                [](GtkClipboard*, const gchar* text, gpointer user) {
                    std::unique_ptr<std::promise<Text>> answer(static_cast<std::promise<Text>*>(user));
                    answer->set_value(text ? Text(text) : std::nullopt);
                },
                answer);
        });
    }

    Status clear() override {
        cleared_ = true;
        ++count_;
        return base::ok();
    }

    Status write_items(const std::vector<PasteboardItem>& items) override { return take(flatten_items(items)); }

    Status set_string(std::string_view text) override {
        SelectionOffer offer;
        offer.text = std::string(text);
        return take(std::move(offer));
    }

    // What a file manager offers for one copied file.
    Status write_file(std::string_view url, std::string_view path) override {
        SelectionOffer offer;
        offer.text = std::string(path);
        offer.targets.emplace_back("text/uri-list", std::string(url) + "\r\n");
        offer.targets.emplace_back("x-special/gnome-copied-files", "copy\n" + std::string(url));
        return take(std::move(offer));
    }

private:
    // Runs `ask` on the main thread, whose GTK callback answers through the
    // promise and deletes it; waits for the answer (refused on the main
    // thread: the answer needs the loop this call would block).
    template <class T>
    Result<T> on_main(void (*ask)(std::promise<T>*)) {
        if (std::this_thread::get_id() == main_thread_) return base::fail("The clipboard is read off the main thread.");
        auto* answer = new std::promise<T>;
        auto future = answer->get_future();
        if (!post_to(queue_, [answer, ask] { ask(answer); })) {
            delete answer;
            return base::fail("The desktop has ended.");
        }
        return future.get();
    }

    // Takes the selection with `offer` in one main-thread step (inline on
    // the main thread).
    Status take(SelectionOffer offer) {
        auto step = [this, offer = std::move(offer)]() mutable -> Status {
            const bool cleared = cleared_.exchange(false);
            GtkTargetList* list = gtk_target_list_new(nullptr, 0);
            for (std::size_t i = 0; i < offer.targets.size(); ++i)
                gtk_target_list_add(list, gdk_atom_intern(offer.targets[i].first.c_str(), FALSE), 0, guint(i));
            if (offer.text) gtk_target_list_add_text_targets(list, TEXT_INFO);
            gint count = 0;
            GtkTargetEntry* table = gtk_target_table_new_from_list(list, &count);
            gtk_target_list_unref(list);
            auto* held = new SelectionOffer(std::move(offer));
            ++pending_;
            const gboolean taken =
                count > 0 && gtk_clipboard_set_with_data(clipboard_, table, guint(count), offer_data, drop_offer, held);
            gtk_target_table_free(table, count);
            if (!taken) {
                --pending_;
                delete held;
                // A clear whose write failed leaves nothing behind.
                if (cleared) {
                    ++pending_;
                    gtk_selection_owner_set(nullptr, GDK_SELECTION_CLIPBOARD, GDK_CURRENT_TIME);
                }
                return base::fail("The clipboard refused the items.");
            }
            gtk_clipboard_set_can_store(clipboard_, nullptr, 0);
            return base::ok();
        };
        if (std::this_thread::get_id() == main_thread_) return step();
        auto done = std::make_shared<std::promise<Status>>();
        auto future = done->get_future();
        if (!post_to(queue_, [done, step = std::move(step)]() mutable { done->set_value(step()); }))
            return base::fail("The desktop has ended.");
        return future.get();
    }

    static void owner_changed(GtkClipboard*, GdkEvent*, gpointer user) {
        auto* self = static_cast<GtkPasteboard*>(user);
        if (self->pending_ > 0) --self->pending_;
        else ++self->count_;
    }

    std::shared_ptr<PostQueue> queue_;
    std::thread::id main_thread_;
    GtkClipboard* clipboard_ = nullptr;
    gulong owner_handler_ = 0;
    std::atomic<std::int64_t> count_{0};
    int pending_ = 0;       // main thread: our owner changes not yet seen
    std::atomic<bool> cleared_{false};
};

}  // namespace

std::unique_ptr<platform::Pasteboard> make_pasteboard(std::shared_ptr<PostQueue> queue) {
    return std::make_unique<GtkPasteboard>(std::move(queue), std::this_thread::get_id());
}

}  // namespace wynd::gtk
