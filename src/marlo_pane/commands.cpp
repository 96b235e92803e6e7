#include "marlo_pane/commands.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

#include "base/base64.hpp"
#include "base/exec/executor.hpp"
#include "base/exec/future.hpp"
#include "base/shared_library.hpp"
#include "main/dispatch/command_table.hpp"
#include "marlo_pane/page_requests.hpp"
#include "marlo_pane/pane.hpp"
#include "shell/app.hpp"

namespace wynd::marlo_pane {

Status marlo_pane_update(const shell::AppHandle& app, const shell::WebviewWindow& caller, Update update) {
    auto surface = Surface::require(app, caller);
    if (!surface) return base::fail(surface.error());
    if (*surface == Surface::Main && !std::holds_alternative<Open>(update) && !std::holds_alternative<Position>(update) &&
        !std::holds_alternative<Close>(update))
        return base::fail(std::string(UNSUPPORTED_UPDATE));
    return mac::update(app, caller, *surface, std::move(update));
}

namespace {

void update_command(dispatch::Call& call) {
    auto value = call.arg<Json>("update");
    if (!value) return call.fail(value.error());
    auto update = read_update(*value, "/update", call.repeated());
    if (!update) return call.fail("The argument update of the command marlo_pane_update is not valid: " + update.error());
    auto caller = call.window();
    if (!caller) return call.fail(caller.error());
    call.answer(marlo_pane_update(call.app(), *caller, std::move(*update)));
}

void still_command(dispatch::Call& call) {
    auto session = call.arg<std::string>("session");
    if (!session) return call.fail(session.error());
    auto caller = call.window();
    if (!caller) return call.fail(caller.error());
    // The page check reads the web view on the main thread.
    auto surface = call.app().run_on_main_thread_and_wait(
        [app = call.app(), caller = *caller] { return Surface::require(app, caller); }, std::chrono::seconds(2));
    if (!surface) return call.fail(surface.error());
    if (!*surface) return call.fail(surface->error());
    // The picture is answered when it comes; this task ends now.
    auto app = call.app();
    auto pending = std::make_shared<dispatch::Call>(std::move(call));
    mac::still(app, *session, **surface,
               [pending](std::optional<std::string> url) { pending->ok(url ? Json(*url) : Json(nullptr)); });
}

}  // namespace

Status register_commands() {
    if (auto wired = dispatch::register_body("marlo_pane_update", update_command); !wired) return wired;
    if (auto wired = dispatch::register_body("marlo_pane_still", still_command); !wired) return wired;
    return register_focus_command();
}

}  // namespace wynd::marlo_pane

namespace wynd::marlo_pane::mac {

void still(const shell::AppHandle& app, const std::string& session, Surface surface,
           std::function<void(std::optional<std::string>)> done) {
    using Picture = std::optional<std::string>;
    auto& executor = base::Executor::global();
    auto promise = std::make_shared<base::Promise<Picture>>();
    // The first of the picture and the bound answers. A main-thread task
    // that never runs drops the promise, which answers nothing at once.
    executor.when_ready(promise->future(), [done = std::move(done)](base::Future<Picture>::Outcome picture) {
        done(picture ? std::move(*picture) : std::nullopt);
    });
    executor.after(STILL_WAIT, [weak = std::weak_ptr<base::Promise<Picture>>(promise)] {
        if (auto held = weak.lock()) held->set_value(std::nullopt);
    });
    (void)app.run_on_main_thread([app, session, surface, promise = std::move(promise)] {
        Borrow borrow;
        if (!borrow.ok()) {
            promise->set_value(std::nullopt);
            return;
        }
        const auto& slot = borrow.slot();
        if (!slot || slot->surface != surface || slot->session != session ||
            app.pane_views().hidden(slot->view)) {
            promise->set_value(std::nullopt);
            return;
        }
        app.pane_views().snapshot(slot->view, [promise](std::optional<platform::PanePicture> picture) {
            promise->set_value(picture ? jpeg_data_url(*picture) : std::nullopt);
        });
    });
}

std::optional<std::string> still(const shell::AppHandle& app, const std::string& session, Surface surface) {
    auto picture = base::wait_for_callback<std::optional<std::string>>(
        [&](std::function<void(std::optional<std::string>)> done) { still(app, session, surface, std::move(done)); });
    return picture ? std::move(*picture) : std::nullopt;
}

namespace {

// libjpeg, opened on the first still picture (the desktop links no picture
// library, so it starts sooner).
struct JpegLibrary {
    decltype(&::jpeg_std_error) std_error = nullptr;
    decltype(&::jpeg_CreateCompress) create_compress = nullptr;
    decltype(&::jpeg_mem_dest) mem_dest = nullptr;
    decltype(&::jpeg_set_defaults) set_defaults = nullptr;
    decltype(&::jpeg_start_compress) start_compress = nullptr;
    decltype(&::jpeg_write_scanlines) write_scanlines = nullptr;
    decltype(&::jpeg_finish_compress) finish_compress = nullptr;
    decltype(&::jpeg_destroy_compress) destroy_compress = nullptr;
};

const JpegLibrary* jpeg_library() {
    static const std::optional<JpegLibrary> loaded = []() -> std::optional<JpegLibrary> {
        auto library = base::SharedLibrary::open("libjpeg.so.62", "The JPEG library");
        if (!library) return std::nullopt;
        JpegLibrary jpeg;
        library->find("jpeg_std_error", jpeg.std_error);
        library->find("jpeg_CreateCompress", jpeg.create_compress);
        library->find("jpeg_mem_dest", jpeg.mem_dest);
        library->find("jpeg_set_defaults", jpeg.set_defaults);
        library->find("jpeg_start_compress", jpeg.start_compress);
        library->find("jpeg_write_scanlines", jpeg.write_scanlines);
        library->find("jpeg_finish_compress", jpeg.finish_compress);
        library->find("jpeg_destroy_compress", jpeg.destroy_compress);
        if (!library->check()) return std::nullopt;
        return jpeg;
    }();
    return loaded ? &*loaded : nullptr;
}

}  // namespace

std::optional<std::string> jpeg_data_url(const platform::PanePicture& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
        return std::nullopt;
    const JpegLibrary* jpeg = jpeg_library();
    if (jpeg == nullptr) return std::nullopt;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg->std_error(&errors);
    // The library's default error handler ends the process; with the
    // picture checked above, no error can come.
    jpeg->create_compress(&info, JPEG_LIB_VERSION, sizeof(info));
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg->mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg->set_defaults(&info);
    jpeg->start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(picture.rgba.data() +
                                         static_cast<std::size_t>(info.next_scanline) * picture.width * 4);
        jpeg->write_scanlines(&info, &row, 1);
    }
    jpeg->finish_compress(&info);
    jpeg->destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return "data:image/jpeg;base64," + base::base64_encode(bytes);
}

}  // namespace wynd::marlo_pane::mac
