// Records keep the member order their design lists, byte for byte, where
// their readers get them: on the page side in the form the page bridge hands
// to the page (a command's reply, an event, a channel message collected by the
// page), and on the runtime side as the stand-in recorded the lines it read
// from its input. One application on the headless desktop, one real stand-in
// over real pipes and loopback HTTP.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "backends/headless/headless.hpp"
#include "base/error.hpp"
#include "common/http_client.hpp"
#include "common/uri_component.hpp"
#include "context/access_check.hpp"
#include "integration/support/runtime_standin.hpp"
#include "main/dispatch/update_gate.hpp"
#include "main/dispatch/wiring.hpp"
#include "runtime/desktop.hpp"
#include "runtime/relay/relay.hpp"
#include "runtime/runtime_proxy/fetch.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"
#include "shell/channel.hpp"
#include "shell/invoke.hpp"
#include "shell/page_api.hpp"
#include "updates/release_grants/current.hpp"
#include "updates/release_grants/refresh.hpp"
#include "updates/release_grants/state.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using Json = shell::Json;

const std::string OWN = "wynd-page://localhost/window.html";

class MemberOrder : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dispatch::register_all_commands());
        auto binding = std::make_shared<AppBinding>();
        auto table = std::shared_ptr<const context::GrantTable>(&context::builtin_grant_table(),
                                                                [](const context::GrantTable*) {});
        auto backend = std::make_unique<headless::HeadlessDesktop>();
        desktop = backend.get();
        auto built = shell::Builder()
                         .invoke_handler(commands(binding))
                         .access_check(context::make_access_check(table))
                         .build(std::move(backend));
        ASSERT_TRUE(built) << built.error();
        app_.emplace(std::move(*built));
        app = std::make_unique<shell::AppHandle>(app_->handle());
        binding->bind(*app);

        auto launched = standin.launch();
        ASSERT_TRUE(launched) << launched.error();
        auto ready = PendingHost(std::move(*launched)).wait({});
        ASSERT_TRUE(ready) << ready.error();
        auto created = Desktop::create(std::move(*ready));
        ASSERT_TRUE(created) << created.error();
        runtime = std::shared_ptr<Desktop>(std::move(*created));
        app->manage_shared<Desktop>(runtime);
        app->manage<release_grants::ReleaseGrants>();
        app->manage<relay::Relay>();
        ASSERT_TRUE(runtime_proxy::install(*app));
        ASSERT_TRUE(app->create_window({.label = "window", .url = OWN}));
        app->turn_loop_for(50ms);

        auto connection = runtime->runtime_connection();
        ASSERT_TRUE(connection) << connection.error();
        this->connection = *connection;
        values = {{"{url}", connection->url}, {"{token}", connection->token}};
    }

    // What the page reads for its call: the reply as the page bridge writes it.
    std::string page_call(const std::string& command, Json args, std::map<std::string, std::string> headers = {}) {
        auto reply = desktop->invoke("window", OWN, command, std::move(args), std::move(headers), 20s);
        if (!reply) return "no reply: " + reply.error();
        return shell::transport_reply(*reply).dump();
    }

    // The next line the stand-in read from its input, once it has one.
    std::string next_runtime_line() {
        auto lines = standin.received(seen_lines + 1);
        if (lines.size() <= seen_lines) return "no line after " + std::to_string(seen_lines);
        return lines[seen_lines++];
    }

    // The page's events so far, as the page bridge dispatches them.
    std::string page_event(std::string_view name) {
        for (int i = 0; i < 500; ++i) {
            for (const auto& entry : desktop->take_evaluations("window"))
                if (entry.contains("event") && entry["event"] == name)
                    return shell::event_dispatch_script(name, entry["payload"]);
            app->turn_loop_for(10ms);
        }
        return "no event " + std::string(name);
    }

    // `text` with the run's own values put in.
    std::string with_values(std::string text) const {
        for (const auto& [name, value] : values)
            for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
                text.replace(at, name.size(), value);
        return text;
    }

    StandinRun standin;
    headless::HeadlessDesktop* desktop = nullptr;
    std::optional<shell::App> app_;
    std::unique_ptr<shell::AppHandle> app;
    std::shared_ptr<Desktop> runtime;
    RuntimeConnection connection;
    std::map<std::string, std::string> values;
    std::size_t seen_lines = 0;
};

// The fetch proxy's head message as the page collects it from its channel.
std::string fetch_head(MemberOrder& t) {
    Json description = {{"channel", shell::channel_reference(7)},
                        {"method", "GET"},
                        {"headers", Json::array({Json::array({"Authorization", "Bearer " + t.connection.token})})},
                        {"url", t.connection.url + "/test/answer?status=201&body=x&type=text/plain"}};
    auto id = t.page_call("runtime_fetch", Json::array(),
                          {{std::string(runtime_proxy::REQUEST_HEADER), testing::encode_uri_component(description.dump())}});
    if (id.find(R"("ok":true)") == std::string::npos) return "not accepted: " + id;
    for (int i = 0; i < 500; ++i) {
        auto collected = t.desktop->invoke("window", OWN, std::string(shell::CHANNEL_COLLECT_COMMAND),
                                            Json{{"id", std::uint64_t{7}}});
        if (!collected) return "not collected: " + collected.error();
        const Json& body = std::get<Json>(collected->body);
        if (!collected->ok || !(body.is_null() || body.contains("message")))
            return "not collected: " + shell::transport_reply(*collected).dump();
        if (!body.is_null()) {
            // The answer's own headers vary with the run (its date); they are
            // carried as given.
            t.values["{headers}"] = body["message"]["headers"].dump();
            return shell::transport_reply(*collected).dump();
        }
        t.app->turn_loop_for(10ms);
    }
    return "no head";
}

std::string native_result_with_error_record(MemberOrder& t) {
    native_reply(*t.app, "req-7",
                 NativeResult::failure(base::error_record("input", "The word \"fly\" is not an operation.",
                                                          {{"code", -25}, {"domain", "automation"}})));
    return t.next_runtime_line();
}

std::string grants_event(MemberOrder& t) {
    auto listening = t.page_call(std::string(shell::EVENT_LISTEN_COMMAND),
                                 Json{{"event", release_grants::EVENT}, {"handler", 1}});
    if (listening != R"({"ok":true,"json":1})") return "the page cannot listen: " + listening;
    auto set = http_request({.method = "POST",
                             .url = t.connection.url + "/test/release-grants",
                             .headers = {"Authorization: Bearer " + t.connection.token},
                             .body = R"({"body":{"alpha_ui":true,"developer_menu":false,"kind":"confirmed",)"
                                     R"("nightly":true,"account_id":"acc-1"}})"});
    if (set.status != 200) return "the stand-in took no grants: " + set.body;
    (void)release_grants::refresh(*t.app);
    return t.page_event(release_grants::EVENT);
}

std::string runtime_connection_reply(MemberOrder& t) { return t.page_call("runtime_connection", Json::object()); }

std::string origins_line(MemberOrder& t) {
    auto set = t.runtime->try_set_runtime_origins({"wynd-page://localhost", "http://127.0.0.1:5173"});
    if (!set) return "origins not confirmed: " + set.error();
    return t.next_runtime_line();
}

std::string relay_action_reply(MemberOrder& t) {
    auto read = t.page_call("store_read", Json{{"initial", Json::object()}});
    if (read.find(R"("ok":true)") == std::string::npos) return "not initialised: " + read;
    return t.page_call("store_append", Json{{"action", Json::parse(R"({"payload":{"z":1,"a":[{"y":2,"b":3}]},)"
                                                                   R"("origin":"window","type":"select"})")}});
}

struct Row {
    const char* name;
    std::function<std::string(MemberOrder&)> bytes;
    const char* expected;  // {url}, {token} and {headers} stand for the run's values
};

const Row ROWS[] = {
    {"fetch proxy head, page", fetch_head,
     R"({"ok":true,"json":{"message":{"type":"head","status":201,"statusText":"Created","headers":{headers}}}})"},
    {"native-result with an error record, runtime", native_result_with_error_record,
     R"({"type":"native-result","id":"req-7","outcome":{"Err":{"kind":"input",)"
     R"("message":"The word \"fly\" is not an operation.","code":-25,"domain":"automation"}}})"},
    {"grants record, page", grants_event,
     R"(window.__WYND_SHELL__&&window.__WYND_SHELL__.__event("wynd://release-grants",)"
     R"({"nightly":true,"developerMenu":false,"alphaUi":true});)"},
    {"runtime_connection reply, page", runtime_connection_reply, R"({"ok":true,"json":{"url":"{url}","token":"{token}"}})"},
    {"origins line (ascending keys), runtime", origins_line,
     R"({"allowedOrigins":["wynd-page://localhost","http://127.0.0.1:5173"],"type":"origins"})"},
    {"presentation action kept, page", relay_action_reply,
     R"({"ok":true,"json":{"type":"select","payload":{"z":1,"a":[{"y":2,"b":3}]},"origin":"window","seq":1}})"},
};

TEST_F(MemberOrder, RecordsReachPagesAndTheRuntimeInTheirListedOrder) {
    for (const auto& row : ROWS) {
        SCOPED_TRACE(row.name);
        const std::string actual = row.bytes(*this);
        EXPECT_EQ(actual, with_values(row.expected));
    }
}

}  // namespace
}  // namespace wynd::testing
