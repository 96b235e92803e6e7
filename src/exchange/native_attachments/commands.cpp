#include "exchange/native_attachments/commands.hpp"

#include <memory>

#include "base/exec/executor.hpp"
#include "dispatch/command_table.hpp"
#include "exchange/attachments/pickers.hpp"
#include "exchange/native_attachments/clipboard.hpp"
#include "exchange/native_attachments/upload.hpp"
#include "interface/skin/switcher.hpp"

namespace wynd::native_attachments {
namespace {

// The page check every attachment command makes first; a refusal is an
// attachment failure of kind "failed".
std::expected<void, AttachFailure> own_page(dispatch::Call& call) {
    auto window = call.window();
    if (!window) return std::unexpected(AttachFailure::failed(window.error()));
    if (auto own = skin::require_shell(call.app(), *window); !own)
        return std::unexpected(AttachFailure::failed(own.error()));
    return {};
}

// Runs `body` on the blocking pool and answers the call with its outcome.
template <class Body>
void on_blocking_pool(dispatch::Call& call, Body body) {
    auto answer = std::make_shared<dispatch::Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer, body = std::move(body)]() mutable {
        std::expected<Json, AttachFailure> outcome = std::unexpected(AttachFailure::failed(std::string(UNAVAILABLE)));
        try {
            outcome = body(*answer);
        } catch (const std::exception&) {
        }
        if (outcome) answer->ok(std::move(*outcome));
        else answer->fail_record(outcome.error().record());
    });
}

void attach_native(dispatch::Call& call) {
    auto args = call.args(dispatch::arg<std::string>("conversationId"),
                          dispatch::arg<std::vector<std::string>>("references"));
    if (!args) return call.fail(args.error());
    auto& [conversation, references] = *args;
    if (auto own = own_page(call); !own) return call.fail_record(own.error().record());
    on_blocking_pool(call, [conversation = std::move(conversation),
                            references = std::move(references)](dispatch::Call& call) {
        return attach(call.app(), window_of(call.request()), conversation, references);
    });
}

void clipboard_attachments(dispatch::Call& call) {
    auto stem = call.arg<std::string>("stem");
    if (!stem) return call.fail(stem.error());
    if (auto own = own_page(call); !own) return call.fail_record(own.error().record());
    on_blocking_pool(call, [stem = std::move(*stem)](dispatch::Call& call) -> std::expected<Json, AttachFailure> {
        // Already on the blocking pool: the pasteboard is read right here.
        Result<clipboard::Clipboard> snapshot = base::fail("Could not read the clipboard.");
        try {
            snapshot = clipboard::pasteboard(call.app());
        } catch (const std::exception&) {
        }
        if (!snapshot) return std::unexpected(AttachFailure{"unreadable", std::string(CLIPBOARD_UNREADABLE)});
        auto attachments = attachments_of(call.app(), window_of(call.request()), std::move(*snapshot), stem);
        if (!attachments) return std::unexpected(attachments.error());
        return replies(*attachments);
    });
}

void pick_attachments(dispatch::Call& call) {
    auto window = call.window();
    if (!window) return call.fail(window.error());
    if (auto own = skin::require_shell(call.app(), *window); !own) return call.fail(own.error());
    auto answer = std::make_shared<dispatch::Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer] {
        auto paths = attachments::pick_paths(answer->app());
        if (!paths) return answer->fail(paths.error());
        answer->ok(replies(issue_files(answer->app(), window_of(answer->request()), *paths)));
    });
}

}  // namespace

std::vector<dispatch::Command> commands() {
    using dispatch::Thread;
    return {
        {"attach_native", Thread::async, attach_native},
        {"clipboard_attachments", Thread::async, clipboard_attachments},
        {"pick_attachments", Thread::async, pick_attachments},
    };
}

}  // namespace wynd::native_attachments
