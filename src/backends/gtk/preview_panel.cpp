// The GTK desktop's preview panel. Linux has no shared file preview panel,
// so this is our own: a utility GtkWindow kept above the others, made on
// first use, that asks the controller it finds through the key window's
// link for the items as the system panel would, and shows the current one,
// titled after it: a picture (gdk-pixbuf, fitted to the window's size read
// before decoding; past the decoding ceiling, the file's icon), text as
// read-only text of its first 256 KiB, else the file's icon with its name
// and size. Only regular files are read (opened without blocking, checked
// after opening), off the main thread. Key presses go to the controller
// first, mapped to the key codes and modifier flags the controller knows;
// then the panel's own: Left and Right change the item, Escape hides it.
// The zoom rectangle the controller gives is kept (there is no zoom
// animation).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <thread>

#include "backends/gtk/preview_panel.hpp"
#include "backends/gtk/impl.hpp"
#include "base/process.hpp"

#include <gdk/gdkkeysyms.h>

namespace wynd::gtk {
namespace {

constexpr std::size_t TEXT_LIMIT = 256 * 1024;
constexpr std::size_t PIECE_SIZE = 64 * 1024;
constexpr std::uint64_t PICTURE_CEILING = 512ull << 20;

// What the reader thread found in a file.
struct Content {
    enum class Kind { picture, text, icon } kind = Kind::icon;
    GdkPixbuf* picture = nullptr;  // owned
    GIcon* icon = nullptr;         // owned: the file's icon from GIO
    std::string text;
    std::uint64_t size = 0;
};

bool looks_like_text(const std::string& bytes) {
    if (bytes.find('\0') != std::string::npos) return false;
    return g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr) ||
           g_utf8_validate(bytes.data(), gssize(bytes.size() > 4 ? bytes.size() - 4 : 0), nullptr);
}

// Reads `path` off the main thread. The file is opened without blocking and
// read only when what was opened is a regular file, so a FIFO or a device
// shows as nothing instead of holding the reader.
Content read_content(const std::string& path, int width, int height) {
    Content content;
    int opened;
    do {
        opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (opened < 0 && errno == EINTR);
    const base::UniqueFd fd(opened);
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return content;
    content.size = std::uint64_t(info.st_size);
    // pread(2), tried again when a signal interrupts it.
    auto read_at = [&](char* into, std::size_t size, off_t offset) {
        ssize_t got;
        do {
            got = ::pread(fd.get(), into, size, offset);
        } while (got < 0 && errno == EINTR);
        return got;
    };
    // The head: what the content type is guessed from (as GIO does for the
    // file's icon), and the text shown when the file is no picture.
    std::string head(TEXT_LIMIT, '\0');
    std::size_t kept = 0;
    while (kept < head.size()) {
        const ssize_t got = read_at(head.data() + kept, head.size() - kept, off_t(kept));
        if (got <= 0) break;
        kept += std::size_t(got);
    }
    head.resize(kept);
    if (gchar* type = g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(head.data()), head.size(),
                                           nullptr)) {
        content.icon = g_content_type_get_icon(type);
        g_free(type);
    }
    std::string piece(PIECE_SIZE, '\0');
    off_t offset = 0;
    auto decoded = decode_picture(
        [&]() -> std::optional<std::string_view> {
            const ssize_t got = read_at(piece.data(), piece.size(), offset);
            if (got < 0) return std::nullopt;
            offset += got;
            return std::string_view(piece.data(), std::size_t(got));
        },
        std::max(1, width), std::max(1, height), true, PICTURE_CEILING);
    if (decoded.sized) {
        if (decoded.pixbuf != nullptr) {
            content.picture = decoded.pixbuf;
            content.kind = Content::Kind::picture;
        }
        return content;
    }
    if (looks_like_text(head)) {
        content.kind = Content::Kind::text;
        content.text = std::move(head);
    }
    return content;
}

class GtkPreviewPanel final : public platform::PreviewPanel {
public:
    // The panel goes when the desktop ends, on the main thread.
    explicit GtkPreviewPanel(GtkDesktop::Impl& impl) : impl_(impl) {
        impl_.release_at_end.push_back([this] { destroy(); });
    }
    ~GtkPreviewPanel() override { destroy(); }

    void link_controller(std::string_view label, std::weak_ptr<platform::PreviewController> controller) override {
        if (impl_.find(label) == nullptr) return;
        links_.insert_or_assign(std::string(label), std::move(controller));
    }

    bool linked(std::string_view label) const override {
        auto found = links_.find(label);
        return found != links_.end() && !found->second.expired();
    }

    Result<platform::ViewGeometry> view_geometry(std::string_view webview_label) const override {
        WindowEntry* entry = impl_.find(webview_label);
        if (entry == nullptr || entry->webview == nullptr) return base::fail("The web view is gone.");
        GtkWidget* view = GTK_WIDGET(entry->webview);
        GtkAllocation allocation{};
        gtk_widget_get_allocation(view, &allocation);
        platform::ViewGeometry geometry{double(allocation.width), double(allocation.height), true, std::nullopt};
        if (GdkWindow* window = gtk_widget_get_window(view)) {
            int x = 0, y = 0;
            gdk_window_get_origin(window, &x, &y);
            if (!gtk_widget_get_has_window(view)) {
                x += allocation.x;
                y += allocation.y;
            }
            geometry.on_screen = platform::PanelRect{double(x), double(y), geometry.width, geometry.height};
        }
        return geometry;
    }

    bool exists() const override { return window_ != nullptr; }

    bool shared() override {
        if (window_ == nullptr) build();
        return true;
    }

    bool visible() const override { return window_ != nullptr && gtk_widget_get_visible(window_); }

    void make_key_and_order_front() override {
        shared();
        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
        take_control();
        show_current();
    }

    void order_out() override {
        if (!visible()) return;
        gtk_widget_hide(window_);
        auto current = in_control_.lock();
        in_control_.reset();
        if (current) current->end_preview_panel_control(this);
    }

    void update_controller() override {
        if (visible()) take_control();
    }
    void reload_data() override { show_current(); }
    void set_current_preview_item_index(std::int64_t index) override {
        index_ = index;
        show_current();
    }
    std::int64_t current_preview_item_index() const override { return index_; }
    void refresh_current_preview_item() override { show_current(); }
    void set_delegate(std::weak_ptr<platform::PreviewController> controller) override {
        delegate_ = std::move(controller);
    }

private:
    void build() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
        gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
        gtk_window_set_title(GTK_WINDOW(window_), "");
        auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        stack_ = gtk_stack_new();
        picture_ = gtk_image_new();
        text_ = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(text_), FALSE);
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(text_), FALSE);
        auto* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(scroller), text_);
        auto* icon_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        icon_ = gtk_image_new();
        caption_ = gtk_label_new("");
        gtk_box_pack_start(GTK_BOX(icon_box), icon_, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(icon_box), caption_, FALSE, FALSE, 0);
        gtk_stack_add_named(GTK_STACK(stack_), picture_, "picture");
        gtk_stack_add_named(GTK_STACK(stack_), scroller, "text");
        gtk_stack_add_named(GTK_STACK(stack_), icon_box, "icon");
        gtk_box_pack_start(GTK_BOX(box), stack_, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window_), box);
        g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
        g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    }

    std::shared_ptr<platform::PreviewController> key_window_controller() const {
        for (const auto& [label, entry] : impl_.windows) {
            if (!entry->focused && !(entry->window && gtk_window_is_active(GTK_WINDOW(entry->window)))) continue;
            auto found = links_.find(label);
            return found == links_.end() ? nullptr : found->second.lock();
        }
        return nullptr;
    }

    void take_control() {
        auto candidate = key_window_controller();
        auto current = in_control_.lock();
        if (candidate == current) return;
        if (candidate == nullptr || !candidate->accepts_preview_panel_control(this)) return;
        if (current) {
            in_control_.reset();
            current->end_preview_panel_control(this);
        }
        in_control_ = candidate;
        candidate->begin_preview_panel_control(this);
    }

    void show_current() {
        if (window_ == nullptr) return;
        auto source = in_control_.lock();
        std::shared_ptr<platform::PreviewItem> item;
        if (source) {
            const auto count = source->number_of_preview_items(this);
            if (count > 0) index_ = std::clamp<std::int64_t>(index_, 0, count - 1);
            item = source->preview_item_at_index(this, index_);
        }
        if (!item) {
            gtk_window_set_title(GTK_WINDOW(window_), "");
            return;
        }
        gtk_window_set_title(GTK_WINDOW(window_), item->preview_item_title().value_or("").c_str());
        source_frame_ = source->source_frame_on_screen_for_preview_item(this, item.get());
        auto path = item->preview_item_path();
        const auto title = item->preview_item_title().value_or("");
        const std::uint64_t generation = ++generation_;
        if (!path) {
            show(Content{}, title);
            return;
        }
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
        // Read off the main thread; the answer is shown only while it is
        // still the current item's.
        auto alive = alive_;
        std::thread([this, alive, generation, path = *path, title, width, height] {
            auto content = std::make_shared<Content>(read_content(path, width, height - 40));
            struct Delivery {
                GtkPreviewPanel* panel;
                std::shared_ptr<bool> alive;
                std::uint64_t generation;
                std::shared_ptr<Content> content;
                std::string title;
            };
            auto* delivery = new Delivery{this, alive, generation, content, title};
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    auto* d = static_cast<Delivery*>(data);
                    if (*d->alive && d->panel->generation_ == d->generation) d->panel->show(*d->content, d->title);
                    return G_SOURCE_REMOVE;
                },
                delivery,
                [](gpointer data) {
                    auto* d = static_cast<Delivery*>(data);
                    if (d->content->picture) g_object_unref(d->content->picture);
                    if (d->content->icon) g_object_unref(d->content->icon);
                    delete d;
                });
        }).detach();
    }

    void show(const Content& content, const std::string& name) {
        if (window_ == nullptr) return;
        switch (content.kind) {
        case Content::Kind::picture:
            gtk_image_set_from_pixbuf(GTK_IMAGE(picture_), content.picture);
            gtk_stack_set_visible_child_name(GTK_STACK(stack_), "picture");
            break;
        case Content::Kind::text:
            gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_)), content.text.data(),
                                     gint(content.text.size()));
            gtk_stack_set_visible_child_name(GTK_STACK(stack_), "text");
            break;
        case Content::Kind::icon: {
            if (content.icon != nullptr) gtk_image_set_from_gicon(GTK_IMAGE(icon_), content.icon, GTK_ICON_SIZE_DIALOG);
            else gtk_image_set_from_icon_name(GTK_IMAGE(icon_), "text-x-generic", GTK_ICON_SIZE_DIALOG);
            gchar* size = g_format_size(content.size);
            const std::string caption = name + "\n" + size;
            g_free(size);
            gtk_label_set_text(GTK_LABEL(caption_), caption.c_str());
            gtk_stack_set_visible_child_name(GTK_STACK(stack_), "icon");
            break;
        }
        }
    }

    static std::uint16_t key_code(guint keyval) {
        switch (keyval) {
        case GDK_KEY_space: return platform::PanelEvent::SPACE;
        case GDK_KEY_Escape: return platform::PanelEvent::ESCAPE;
        case GDK_KEY_Left: case GDK_KEY_KP_Left: return platform::PanelEvent::LEFT;
        case GDK_KEY_Right: case GDK_KEY_KP_Right: return platform::PanelEvent::RIGHT;
        case GDK_KEY_Down: case GDK_KEY_KP_Down: return platform::PanelEvent::DOWN;
        case GDK_KEY_Up: case GDK_KEY_KP_Up: return platform::PanelEvent::UP;
        default: return 0xFFFF;
        }
    }

    static std::uint64_t flags(guint state) {
        std::uint64_t out = 0;
        if (state & GDK_LOCK_MASK) out |= platform::PanelEvent::CAPS_LOCK;
        if (state & GDK_SHIFT_MASK) out |= platform::PanelEvent::SHIFT;
        if (state & GDK_CONTROL_MASK) out |= platform::PanelEvent::CONTROL;
        if (state & GDK_MOD1_MASK) out |= platform::PanelEvent::OPTION;
        if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) out |= platform::PanelEvent::COMMAND;
        return out;
    }

    static gboolean on_key(GtkWidget*, GdkEventKey* key, gpointer data) {
        auto* self = static_cast<GtkPreviewPanel*>(data);
        platform::PanelEvent event;
        event.type = key->type == GDK_KEY_PRESS ? platform::PanelEvent::KEY_DOWN : platform::PanelEvent::KEY_UP;
        event.modifier_flags = flags(key->state);
        event.key_code = key_code(key->keyval);
        if (auto delegate = self->delegate_.lock(); delegate && delegate->handle_event(self, &event)) return TRUE;
        if (event.type != platform::PanelEvent::KEY_DOWN) return FALSE;
        switch (event.key_code) {
        case platform::PanelEvent::LEFT:
            if (self->index_ > 0) self->set_current_preview_item_index(self->index_ - 1);
            return TRUE;
        case platform::PanelEvent::RIGHT:
            self->set_current_preview_item_index(self->index_ + 1);
            return TRUE;
        case platform::PanelEvent::ESCAPE:
            self->order_out();
            return TRUE;
        default:
            return FALSE;
        }
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<GtkPreviewPanel*>(data)->order_out();
        return TRUE;  // hidden, kept for the next request
    }

    // Readings still on their way are not shown any more.
    void destroy() {
        *alive_ = false;
        if (window_ != nullptr) gtk_widget_destroy(window_);
        window_ = stack_ = picture_ = text_ = icon_ = caption_ = nullptr;
    }

    GtkDesktop::Impl& impl_;
    std::map<std::string, std::weak_ptr<platform::PreviewController>, std::less<>> links_;
    std::weak_ptr<platform::PreviewController> in_control_;
    std::weak_ptr<platform::PreviewController> delegate_;
    std::int64_t index_ = 0;
    std::uint64_t generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::PanelRect source_frame_;
    GtkWidget* window_ = nullptr;
    GtkWidget* stack_ = nullptr;
    GtkWidget* picture_ = nullptr;
    GtkWidget* text_ = nullptr;
    GtkWidget* icon_ = nullptr;
    GtkWidget* caption_ = nullptr;

public:
    // The last zoom rectangle the controller gave, for tests.
    platform::PanelRect source_frame() const { return source_frame_; }
    GtkWidget* window() const { return window_; }
};

}  // namespace

std::unique_ptr<platform::PreviewPanel> make_preview_panel(GtkDesktop::Impl& impl) {
    return std::make_unique<GtkPreviewPanel>(impl);
}

std::optional<std::string> GtkDesktop::preview_panel_title() const {
    auto* own = dynamic_cast<GtkPreviewPanel*>(impl_->preview_panel.get());
    if (own == nullptr || own->window() == nullptr || !gtk_widget_get_visible(own->window())) return std::nullopt;
    const char* title = gtk_window_get_title(GTK_WINDOW(own->window()));
    return std::string(title ? title : "");
}

std::optional<platform::PanelRect> GtkDesktop::preview_panel_source_frame() const {
    auto* own = dynamic_cast<GtkPreviewPanel*>(impl_->preview_panel.get());
    if (own == nullptr) return std::nullopt;
    return own->source_frame();
}

}  // namespace wynd::gtk
