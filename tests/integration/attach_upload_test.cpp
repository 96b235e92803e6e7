// attach_native against the real stand-in: the requests it makes (bearer
// token, content types, the compact paths body, the multipart body byte for
// byte, read back by the web platform's own form reader), the reply it
// builds, and its failures.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <regex>
#include <thread>

#include "exchange/native_attachments/support/attach_app.hpp"
#include "exchange/native_attachments/upload.hpp"
#include "integration/support/proxy_runtime.hpp"
#include "runtime/runtime_input.hpp"
#include "runtime/runtime_proxy/proxy.hpp"

namespace wynd::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using native_attachments::FileSource;
using native_attachments::PastedData;

const json UNAVAILABLE = {{"kind", "unavailable"},
                          {"message", "That attachment is no longer available. Paste, drop or pick it again."}};

class AttachUpload : public ::testing::Test {
protected:
    void SetUp() override {
        {
            auto link = app.desktop_state->link.lock();
            ASSERT_TRUE(link);
            **link = RuntimeLink::on(std::make_shared<base::Guarded<InputPipe>>(), runtime.connection());
        }
        ASSERT_TRUE(runtime_proxy::install(app.handle()));
    }

    std::string file(const std::string& name, const std::string& content) {
        auto path = app.dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::string issue(native_attachments::Source source, const std::string& window = "window",
                      std::chrono::seconds age = 0s) {
        auto issued = app.references().issue(window, std::move(source), base::default_clock().now() - age);
        EXPECT_TRUE(issued);
        return issued ? issued->reference : "";
    }
    shell::InvokeResponse attach(const std::string& conversation, const std::vector<std::string>& references,
                                 const std::string& url = INDEX_PAGE) {
        return app.invoke("window", url, "attach_native",
                          json{{"conversationId", conversation}, {"references", references}});
    }
    json posts() { return runtime.json("GET", "/test/posts"); }
    std::string body(std::size_t n) { return runtime.call("GET", "/test/posts/" + std::to_string(n) + "/body").body; }
    void steer(const json& mode) { ASSERT_EQ(runtime.call("POST", "/test/attachments", mode.dump()).status, 200); }

    ProxyRuntime runtime;
    AttachApp app;
};

TEST_F(AttachUpload, SendsFilesAsPathsAndPastedDataAsOneMultipartForm) {
    app.run([&](shell::AppHandle& handle) {
        ASSERT_TRUE(handle.create_window({.label = "window", .url = INDEX_PAGE}));
        app.desktop().turn_loop_for(5ms);
        const std::string picture(1000, '\x89');
        const std::string report = file("report.pdf", "%PDF-1");
        const std::string held = issue(FileSource{report});
        const std::string pasted = issue(PastedData{"Pasted image.png", picture, "image/png"});
        const std::string quoted = issue(PastedData{"say \"hi\".jpg", "jpeg!", "image/jpeg"});
        const std::string expired = issue(FileSource{report}, "window", 60s);
        const std::string other = issue(FileSource{report}, "overlay");
        const std::string deleted = issue(FileSource{file("gone.txt", "x")});
        std::filesystem::remove(app.dir / "gone.txt");

        auto reply = attach("conv_1-A", {held, pasted, expired, held, other, quoted, deleted});
        ASSERT_TRUE(reply.ok) << body_of(reply).dump();
        const json answer = body_of(reply);
        EXPECT_EQ(answer["refused"],
                  json::array({UNAVAILABLE, UNAVAILABLE, UNAVAILABLE,
                               json{{"kind", "unreadable"}, {"message", "Wynd can't read \u201Cgone.txt\u201D."}}}));
        ASSERT_EQ(answer["files"].size(), 3u) << answer.dump();
        EXPECT_EQ(answer["files"][0]["path"], report);
        EXPECT_EQ(answer["files"][1]["name"], "Pasted image.png");
        EXPECT_EQ(answer["files"][1]["type"], "image/png");
        EXPECT_EQ(answer["files"][1]["size"], 1000);
        EXPECT_EQ(answer["files"][2]["name"], "say 'hi'.jpg") << "the form reader sees the apostrophes";
        EXPECT_EQ(answer["errors"], json::array());
        std::vector<std::string> keys;
        for (const auto& [key, value] : answer.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"errors", "files", "refused"}));

        auto seen = posts();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0]["path"], "/v1/conversations/conv_1-A/attachments");
        EXPECT_EQ(seen[0]["contentType"], "application/json");
        EXPECT_EQ(seen[0]["authorization"], "Bearer " + runtime.token);
        EXPECT_EQ(body(0), "{\"paths\":[" + json(report).dump() + "]}");
        EXPECT_EQ(seen[1]["path"], "/v1/conversations/conv_1-A/attachments/data");
        EXPECT_EQ(seen[1]["authorization"], "Bearer " + runtime.token);
        const std::string type = seen[1]["contentType"];
        std::smatch match;
        ASSERT_TRUE(std::regex_match(type, match, std::regex("multipart/form-data; boundary=(wynd-[0-9a-f]{64})")))
            << type;
        const std::string boundary = match[1];
        EXPECT_EQ(body(1), "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Pasted image.png\"\r\n"
                               "Content-Type: image/png\r\n\r\n" +
                               picture + "\r\n--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"say 'hi'.jpg\"\r\n"
                               "Content-Type: image/jpeg\r\n\r\njpeg!\r\n--" + boundary + "--\r\n");
        EXPECT_EQ(app.references().take("overlay", other, base::default_clock().now()).has_value(), true)
            << "another window's reference stays for its own window";
    });
}

TEST_F(AttachUpload, OnePastedPictureMakesABodyOf251BytesMoreThanThePicture) {
    std::vector<native_attachments::Upload> items;
    items.push_back({"Pasted image.png", "image/png", std::string(4321, 'x')});
    auto first = native_attachments::multipart(items);
    auto second = native_attachments::multipart(std::move(items));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body.size(), 251u + 4321u);
    EXPECT_NE(first->content_type, second->content_type) << "a fresh boundary for every body";
    EXPECT_EQ(first->content_type.size(), std::string("multipart/form-data; boundary=").size() + 69);
}

// The reply gathers the runtime's answers in the order received, taking
// only the elements of `files` and `errors` arrays of object answers.
TEST(AttachReplies, GatherTheArraysOfTheRuntimesAnswersInOrder) {
    struct Case {
        std::string name;
        json answer;
        json files;   // after the earlier answer's {"files":["a"],"errors":["e"]}
        json errors;
    };
    const std::vector<Case> cases = {
        {"both arrays", json::parse(R"({"errors":[{"path":"/x"}],"conversation":"c","files":["b",{"n":1}]})"),
         json::parse(R"(["a","b",{"n":1}])"), json::parse(R"(["e",{"path":"/x"}])")},
        {"empty arrays", json::parse(R"({"files":[],"errors":[]})"), json::array({"a"}), json::array({"e"})},
        {"members that are not arrays", json::parse(R"({"files":{"0":"b"},"errors":"bad"})"), json::array({"a"}),
         json::array({"e"})},
        {"no members", json::object(), json::array({"a"}), json::array({"e"})},
        {"an array answer", json::parse(R"([{"files":["b"]}])"), json::array({"a"}), json::array({"e"})},
        {"not JSON (null)", nullptr, json::array({"a"}), json::array({"e"})},
    };
    for (const auto& c : cases) {
        json files = json::array();
        json errors = json::array();
        native_attachments::merge(json::parse(R"({"files":["a"],"errors":["e"]})"), files, errors);
        native_attachments::merge(c.answer, files, errors);
        EXPECT_EQ(files, c.files) << c.name;
        EXPECT_EQ(errors, c.errors) << c.name;
    }
}

TEST_F(AttachUpload, RefusalsBeforeAnythingIsTakenAndRuntimeAnswers) {
    struct Case {
        std::string name;
        std::string conversation;
        std::optional<json> steer;  // the runtime's answer mode
        bool valid_after;           // the references are still valid after the call
        std::optional<json> error;  // the failure record, or success
        json files;                 // on success
    };
    const json bad = {{"kind", "failed"}, {"message", "Conversation is unavailable for attachments."}};
    const std::vector<Case> cases = {
        {"slash", "abc/def", std::nullopt, true, bad, nullptr},
        {"dot", "a.b", std::nullopt, true, bad, nullptr},
        {"empty", "", std::nullopt, true, bad, nullptr},
        {"129 letters", std::string(129, 'a'), std::nullopt, true, bad, nullptr},
        {"500 with a message", "c1", json{{"mode", "error"}, {"status", 500}, {"message", "Disk full."}}, false,
         json{{"kind", "failed"}, {"message", "Disk full."}}, nullptr},
        {"200 not JSON", "c1", json{{"mode", "notJson"}}, false, std::nullopt, json::array()},
    };
    app.run([&](shell::AppHandle& handle) {
        ASSERT_TRUE(handle.create_window({.label = "window", .url = INDEX_PAGE}));
        app.desktop().turn_loop_for(5ms);
        for (const auto& c : cases) {
            steer(c.steer.value_or(json(nullptr)));
            const std::string held = issue(FileSource{file("a.txt", "a")});
            const std::string pasted = issue(PastedData{"p.png", "png", "image/png"});
            auto reply = attach(c.conversation, {held, pasted});
            if (c.error) {
                EXPECT_FALSE(reply.ok) << c.name;
                EXPECT_EQ(body_of(reply), *c.error) << c.name;
            } else {
                ASSERT_TRUE(reply.ok) << c.name << body_of(reply).dump();
                EXPECT_EQ(body_of(reply), (json{{"errors", json::array()}, {"files", c.files}, {"refused", json::array()}}))
                    << c.name;
            }
            const auto now = base::default_clock().now();
            EXPECT_EQ(app.references().take("window", held, now).has_value(), c.valid_after) << c.name;
            EXPECT_EQ(app.references().take("window", pasted, now).has_value(), c.valid_after) << c.name;
        }
        steer(nullptr);
        const auto before = posts().size();
        auto none = attach("c1", {});
        ASSERT_TRUE(none.ok);
        EXPECT_EQ(body_of(none), (json{{"errors", json::array()}, {"files", json::array()}, {"refused", json::array()}}));
        auto unknown = attach("c1", {std::string(64, 'a')});
        EXPECT_EQ(body_of(unknown)["refused"], json::array({UNAVAILABLE}));
        EXPECT_EQ(posts().size(), before) << "nothing left to send, nothing sent";

        const std::string foreign = issue(FileSource{file("a.txt", "a")});
        ASSERT_TRUE(app.desktop().page_navigated("window", "https://example.com/"));
        app.desktop().turn_loop_for(5ms);
        // The call left an own page (the grants let it through) that has
        // navigated away since: the page check reads the web view itself.
        auto refused = attach("c1", {foreign}, INDEX_PAGE);
        EXPECT_EQ(body_of(refused), (json{{"kind", "failed"}, {"message", "Only Wynd's own pages may use this bridge."}}));
    });
}

TEST_F(AttachUpload, ARuntimeThatGoesAwayDuringTheUploadFailsIt) {
    struct Case {
        std::string name;
        std::function<void(ProxyRuntime&)> end;
    };
    const std::vector<Case> cases = {
        {"killed", [](ProxyRuntime& runtime) { ::kill(runtime.pid(), SIGKILL); }},
        {"asked to stop at quit", [](ProxyRuntime& runtime) { runtime.send_line("{\"type\":\"shutdown\"}"); }},
    };
    for (const auto& c : cases) {
        ProxyRuntime own;
        AttachApp fresh;
        {
            auto link = fresh.desktop_state->link.lock();
            ASSERT_TRUE(link);
            **link = RuntimeLink::on(std::make_shared<base::Guarded<InputPipe>>(), own.connection());
        }
        ASSERT_TRUE(runtime_proxy::install(fresh.handle()));
        ASSERT_EQ(own.call("POST", "/test/attachments", "{\"mode\":\"hold\"}").status, 200);
        fresh.run([&](shell::AppHandle& handle) {
            ASSERT_TRUE(handle.create_window({.label = "window", .url = INDEX_PAGE}));
            fresh.desktop().turn_loop_for(5ms);
            auto issued = fresh.references().issue("window", PastedData{"p.png", "png", "image/png"},
                                                   base::default_clock().now());
            ASSERT_TRUE(issued);
            std::promise<shell::InvokeResponse> answered;
            std::thread caller([&] {
                answered.set_value(fresh.invoke("window", INDEX_PAGE, "attach_native",
                                                json{{"conversationId", "c1"}, {"references", {issued->reference}}}));
            });
            ASSERT_TRUE(fresh.turn_until([&] { return own.json("GET", "/test/attachments/held")["held"] == 1; }))
                << c.name;
            c.end(own);
            auto future = answered.get_future();
            ASSERT_TRUE(fresh.turn_until([&] { return future.wait_for(0s) == std::future_status::ready; })) << c.name;
            caller.join();
            auto reply = future.get();
            EXPECT_FALSE(reply.ok) << c.name;
            EXPECT_EQ(body_of(reply)["kind"], "failed") << c.name << body_of(reply).dump();
        });
    }
}

}  // namespace
}  // namespace wynd::testing
