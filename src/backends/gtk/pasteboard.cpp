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
//
// Every call that waits for the main thread is answered: by the GTK callback
// it waits for, or, when the desktop ends first (its tasks dropped, its
// callbacks never to come), with "The desktop has ended.".

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backends/gtk/pasteboard.hpp"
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

constexpr std::string_view DESKTOP_ENDED = "The desktop has ended.";

// One answer a caller waits for, given once: the first `give` wins.
template <class T>
class Answer {
public:
    std::future<Result<T>> future() { return promise_.get_future(); }
    void give(Result<T> value) {
        std::call_once(given_, [&] { promise_.set_value(std::move(value)); });
    }

private:
    std::once_flag given_;
    std::promise<Result<T>> promise_;
};

// The answers callers wait for, so that the end of the desktop gives those
// still open DESKTOP_ENDED. Any thread.
class Waiting {
public:
    // Enrols `answer`; nothing once the desktop has ended.
    template <class T>
    std::optional<std::uint64_t> add(const std::shared_ptr<Answer<T>>& answer) {
        std::lock_guard lock(mutex_);
        if (ended_) return std::nullopt;
        const std::uint64_t id = next_id_++;
        open_.emplace(id, [answer] { answer->give(base::fail(std::string(DESKTOP_ENDED))); });
        return id;
    }
    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        open_.erase(id);
    }
    // The desktop has ended: every open answer is given DESKTOP_ENDED.
    void end() {
        std::map<std::uint64_t, std::function<void()>> open;
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            open.swap(open_);
        }
        for (auto& [id, fail] : open) fail();
    }

private:
    std::mutex mutex_;
    bool ended_ = false;
    std::uint64_t next_id_ = 0;
    std::map<std::uint64_t, std::function<void()>> open_;
};

struct Read {
    GtkClipboard* clipboard = nullptr;
    std::vector<Wanted> wanted;
    std::size_t next = 0;
    PasteboardContents contents;
    PasteboardItem rest;  // text, HTML and the picture share one item
    std::shared_ptr<Answer<PasteboardContents>> done = std::make_shared<Answer<PasteboardContents>>();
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
    read->done->give(std::move(read->contents));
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
    explicit GtkPasteboard(GtkDesktop::Impl& impl) : queue_(impl.queue), main_thread_(impl.main_thread) {
        clipboard_ = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        owner_handler_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(owner_changed), this);
        // The desktop's end drops the posted tasks and stops the loop whose
        // callbacks would answer: the callers still waiting hear it now.
        impl.release_at_end.push_back([this] { waiting_.end(); });
    }
    ~GtkPasteboard() override {
        if (clipboard_ && owner_handler_) g_signal_handler_disconnect(clipboard_, owner_handler_);
    }

    Result<PasteboardContents> read_general() override {
        // The answer comes from the main thread's loop: waiting for it there
        // would never end.
        if (std::this_thread::get_id() == main_thread_) return base::fail("The clipboard is read off the main thread.");
        // The read is the posted task's until it runs, then its GTK
        // callbacks' (the last one frees it): a task dropped unrun frees it.
        auto owned = std::make_shared<std::unique_ptr<Read>>(std::make_unique<Read>());
        auto contents = wait((*owned)->done, [owned] {
            Read* read = owned->release();
            read->clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            gtk_clipboard_request_targets(read->clipboard, targets_received, read);
        });
        if (!contents) return contents;
        contents->change_count = static_cast<std::uint64_t>(count_.load());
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
        return on_main<Types>([](Held<Types>* answer) {
            gtk_clipboard_request_targets(
                gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                [](GtkClipboard*, GdkAtom* atoms, gint count, gpointer user) {
                    std::unique_ptr<Held<Types>> answer(static_cast<Held<Types>*>(user));
                    if (!atoms || count <= 0) return (*answer)->give(Types());
                    std::vector<std::string> out;
                    for (gint i = 0; i < count; ++i) {
                        gchar* name = gdk_atom_name(atoms[i]);
                        std::string type = type_of_target(name);
                        g_free(name);
                        if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(std::move(type));
                    }
                    (*answer)->give(Types(std::move(out)));
                },
                answer);
        });
    }

    Result<std::optional<std::string>> string() override {
        using Text = std::optional<std::string>;
        return on_main<Text>([](Held<Text>* answer) {
            gtk_clipboard_request_text(
                gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                [](GtkClipboard*, const gchar* text, gpointer user) {
                    std::unique_ptr<Held<Text>> answer(static_cast<Held<Text>*>(user));
                    (*answer)->give(text ? Text(text) : Text());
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
    // A handle on an answer that a GTK callback's user data carries.
    template <class T>
    using Held = std::shared_ptr<Answer<T>>;

    // Posts `task` to the main thread and waits for `answer`, which the task
    // or its callbacks give; DESKTOP_ENDED when the desktop ends first.
    template <class T>
    Result<T> wait(const Held<T>& answer, std::function<void()> task) {
        auto future = answer->future();
        const auto enrolled = waiting_.add(answer);
        if (!enrolled) return base::fail(std::string(DESKTOP_ENDED));
        if (!post_to(queue_, std::move(task))) answer->give(base::fail(std::string(DESKTOP_ENDED)));
        Result<T> result = future.get();
        waiting_.remove(*enrolled);
        return result;
    }

    // Runs `ask` on the main thread with a new handle on the answer, which
    // its GTK callback gives and deletes; waits for the answer (refused on
    // the main thread: the answer needs the loop this call would block).
    template <class T>
    Result<T> on_main(void (*ask)(Held<T>*)) {
        if (std::this_thread::get_id() == main_thread_) return base::fail("The clipboard is read off the main thread.");
        auto answer = std::make_shared<Answer<T>>();
        return wait(answer, [answer, ask] { ask(new Held<T>(answer)); });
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
        auto done = std::make_shared<Answer<void>>();
        return wait(done, [done, step = std::make_shared<decltype(step)>(std::move(step))] { done->give((*step)()); });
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
    Waiting waiting_;
};

}  // namespace

std::unique_ptr<platform::Pasteboard> make_pasteboard(GtkDesktop::Impl& impl) {
    return std::make_unique<GtkPasteboard>(impl);
}

}  // namespace wynd::gtk
