#include "exchange/transfer/transfer.hpp"

#include <future>
#include <memory>
#include <mutex>

#include "base/clock.hpp"
#include "base/exec/executor.hpp"
#include "dispatch/command_table.hpp"
#include "exchange/files/commands.hpp"
#include "exchange/files/pasteboard_items.hpp"
#include "exchange/native_attachments/clipboard.hpp"
#include "exchange/transfer/drag.hpp"
#include "interface/skin/own_page.hpp"
#include "shell/app.hpp"

namespace wynd::transfer {
namespace {

using native_attachments::AttachFailure;

std::mutex hold_mutex;
std::function<void()> preparation_hold;

void hold_preparation() {
    std::function<void()> hold;
    {
        std::lock_guard lock(hold_mutex);
        hold = preparation_hold;
    }
    if (hold) hold();
}

std::string invalid(const dispatch::Call& call, std::string_view key, std::string_view expected) {
    return "The argument " + std::string(key) + " of the command " + call.command() + " must be " +
           std::string(expected) + ".";
}

Result<Channel> channel_of(const dispatch::Call& call) {
    auto value = call.arg<Json>("channel");
    if (!value) return std::unexpected(value.error());
    auto channel = read_channel(*value);
    if (!channel) return base::fail(invalid(call, "channel", "\"clipboard\" or \"drop\""));
    return *channel;
}

Status own_page(const dispatch::Call& call) {
    auto window = call.window();
    if (!window) return std::unexpected(window.error());
    return skin::require_shell(call.app(), *window);
}

void read_transfer(dispatch::Call& call) {
    auto channel = channel_of(call);
    if (!channel) return call.fail(channel.error());
    auto stem = call.arg<std::string>("imageStem");
    if (!stem) return call.fail(stem.error());
    if (auto own = own_page(call); !own) return call.fail_record(AttachFailure::failed(own.error()).record());
    const std::string label = native_attachments::window_of(call.request());
    if (*channel == Channel::drop) {
        auto held = call.app().state<native_attachments::References>().take_drop(label, base::default_clock().now());
        auto items = transfer_items(call.app(), label, held.value_or(native_attachments::clipboard::Clipboard{}), *stem);
        if (!items) return call.fail_record(items.error().record());
        return call.ok(std::move(*items));
    }
    auto answer = std::make_shared<dispatch::Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer, label, stem = std::move(*stem)] {
        std::expected<Json, AttachFailure> outcome =
            std::unexpected(AttachFailure{"unreadable", std::string(native_attachments::CLIPBOARD_UNREADABLE)});
        try {
            if (auto snapshot = native_attachments::clipboard::pasteboard(answer->app()))
                outcome = transfer_items(answer->app(), label, std::move(*snapshot), stem);
        } catch (const std::exception&) {
        }
        if (outcome) answer->ok(std::move(*outcome));
        else answer->fail_record(outcome.error().record());
    });
}

void write_transfer(dispatch::Call& call) {
    auto channel = channel_of(call);
    if (!channel) return call.fail(channel.error());
    auto value = call.arg<Json>("items");
    if (!value) return call.fail(value.error());
    auto items = files::read_transfer_items(*value);
    if (!items) return call.fail(invalid(call, "items", items.error()));
    if (auto own = own_page(call); !own) return call.fail(own.error());
    if (*channel == Channel::drop) return call.fail(std::string(CANNOT_WRITE_THERE));
    // Read before anything is prepared: a copy made meanwhile wins.
    auto count = call.app().facilities().pasteboard.change_count();
    if (!count) return call.fail(std::string(files::NOT_COPIED));
    files::run_job(call, COPY_FAILED,
                   [items = std::move(*items), count = *count](const shell::AppHandle& app) mutable -> Result<Json> {
                       hold_preparation();
                       auto prepared = files::pasteboard_items(std::move(items));
                       if (!prepared) return std::unexpected(prepared.error());
                       auto& pasteboard = app.facilities().pasteboard;
                       if (auto written = files::write_pasteboard_items(pasteboard, *prepared, count); !written)
                           return std::unexpected(written.error());
                       return nullptr;
                   });
}

// The end of a drag for the waiting job: sends the outcome once; a sender
// that goes unused sends "not taken".
struct TakenSender {
    std::promise<bool> promise;
    bool sent = false;
    void send(bool taken) {
        if (sent) return;
        sent = true;
        promise.set_value(taken);
    }
    ~TakenSender() {
        if (!sent) promise.set_value(false);
    }
};

void start_drag(dispatch::Call& call) {
    auto value = call.arg<Json>("items");
    if (!value) return call.fail(value.error());
    auto items = files::read_transfer_items(*value);
    if (!items) return call.fail(invalid(call, "items", items.error()));
    auto preview_value = call.arg<Json>("preview");
    if (!preview_value) return call.fail(preview_value.error());
    auto preview = read_drag_preview(*preview_value);
    if (!preview) return call.fail(invalid(call, "preview", preview.error()));
    if (auto own = own_page(call); !own) return call.fail(own.error());
    const std::string label = call.request().window_label;
    files::run_job(call, DRAG_FAILED,
                   [items = std::move(*items), preview = *preview,
                    label](const shell::AppHandle& app) mutable -> Result<Json> {
                       auto prepared = files::pasteboard_items(std::move(items));
                       if (!prepared) return std::unexpected(prepared.error());
                       auto started = std::make_shared<std::promise<Result<bool>>>();
                       auto started_future = started->get_future();
                       auto sender = std::make_shared<TakenSender>();
                       auto taken_future = sender->promise.get_future();
                       auto posted = app.run_on_main_thread(
                           [app, label, prepared = std::move(*prepared), preview, started, sender]() mutable {
                               auto outcome = drag::start(app, label, prepared, preview,
                                                          [sender](bool taken) { sender->send(taken); });
                               sender.reset();
                               started->set_value(std::move(outcome));
                           });
                       if (!posted) return base::fail(std::string(DRAG_FAILED));
                       started.reset();
                       sender.reset();
                       auto outcome = started_future.get();  // a dropped closure throws: the fixed sentence
                       if (!outcome) return std::unexpected(outcome.error());
                       if (!*outcome) return Json{{"started", false}, {"taken", false}};
                       const bool taken = taken_future.get();
                       return Json{{"started", true}, {"taken", taken}};
                   });
}

}  // namespace

std::optional<Channel> read_channel(const Json& value) {
    if (value == "clipboard") return Channel::clipboard;
    if (value == "drop") return Channel::drop;
    return std::nullopt;
}

std::expected<Json, AttachFailure> transfer_items(const shell::AppHandle& app, const std::string& label,
                                                  native_attachments::clipboard::Clipboard snapshot,
                                                  const std::string& stem) {
    auto text = std::move(snapshot.text);
    auto html = std::move(snapshot.html);
    snapshot.text.reset();
    snapshot.html.reset();
    auto attachments = native_attachments::attachments_of(app, label, std::move(snapshot), stem);
    if (!attachments) return std::unexpected(attachments.error());
    Json entries = Json::array();
    for (const auto& attachment : *attachments) entries.push_back(Json{{"attachment", attachment.reply()}});
    if (text || html) {
        if (entries.empty()) entries.push_back(Json::object());
        if (text) entries[0]["text"] = *text;
        if (html) entries[0]["html"] = *html;
    }
    return entries;
}

void set_preparation_hold(std::function<void()> hold) {
    std::lock_guard lock(hold_mutex);
    preparation_hold = std::move(hold);
}

std::vector<dispatch::Command> commands() {
    using dispatch::Thread;
    return {
        {"read_transfer", Thread::async, read_transfer},
        {"write_transfer", Thread::async, write_transfer},
        {"start_drag", Thread::async, start_drag},
    };
}

}  // namespace wynd::transfer
