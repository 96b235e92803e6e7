// Reading several arguments of a call at once: their values in the order
// asked, or the refusal of the first one that fails, word for word what
// reading that argument alone refuses.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "dispatch/call.hpp"
#include "support/headless_app.hpp"

using wynd::shell::Json;
using wynd::testing::DispatchApp;
namespace dispatch = wynd::dispatch;

namespace {

constexpr auto COMMAND = "window_set_open";

dispatch::Call call_with(const DispatchApp& app, wynd::shell::Body payload) {
    return dispatch::Call(app.app(), wynd::shell::Invoke{DispatchApp::request(COMMAND, std::move(payload)),
                                                         wynd::shell::Responder(COMMAND, [](wynd::shell::InvokeResponse) {})});
}

// The first refusal of reading the three arguments one by one, as handlers
// did before they read them together.
std::optional<std::string> first_refusal_alone(const dispatch::Call& call) {
    if (auto open = call.arg<bool>("open"); !open) return open.error();
    if (auto label = call.optional_arg<std::string>("label"); !label) return label.error();
    if (auto count = call.arg<std::uint32_t>("count"); !count) return count.error();
    return std::nullopt;
}

}  // namespace

TEST(CallArgs, GivesTheValuesInTheOrderAsked) {
    DispatchApp app;
    auto call = call_with(app, Json{{"count", 3}, {"label", "Inbox"}, {"open", true}});
    auto args = call.args(dispatch::arg<bool>("open"), dispatch::optional_arg<std::string>("label"),
                          dispatch::optional_arg<std::string>("missing"), dispatch::arg<std::uint32_t>("count"));
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(*args, std::make_tuple(true, std::optional<std::string>("Inbox"), std::optional<std::string>(),
                                     std::uint32_t{3}));

    auto with_null = call_with(app, Json{{"open", false}, {"label", nullptr}, {"count", 0}});
    auto read = with_null.args(dispatch::arg<bool>("open"), dispatch::optional_arg<std::string>("label"),
                               dispatch::arg<std::uint32_t>("count"));
    ASSERT_TRUE(read) << read.error();
    auto& [open, label, count] = *read;
    EXPECT_FALSE(open);
    EXPECT_EQ(label, std::nullopt);
    EXPECT_EQ(count, 0u);
}

TEST(CallArgs, AnswersTheFirstRefusalAsReadingItAloneDoes) {
    const std::string of = std::string(" of the command ") + COMMAND;
    struct Case {
        wynd::shell::Body payload;
        std::string refusal;
    } cases[] = {
        {Json::object(), std::string("The command ") + COMMAND + " needs the argument open."},
        {Json{{"open", "yes"}}, "The argument open" + of + " must be a boolean."},
        {Json{{"open", 1}, {"count", -1}}, "The argument open" + of + " must be a boolean."},
        {Json{{"open", true}, {"label", 5}}, "The argument label" + of + " must be a text."},
        {Json{{"open", true}, {"label", 5}, {"count", -1}}, "The argument label" + of + " must be a text."},
        {Json{{"open", true}, {"label", nullptr}}, std::string("The command ") + COMMAND + " needs the argument count."},
        {Json{{"open", true}, {"count", -1}}, "The argument count" + of + " must be a whole number that is not negative."},
        {Json{{"open", true}, {"count", 5000000000LL}}, "The argument count" + of + " must be a smaller whole number."},
        {wynd::shell::Bytes{1, 2},
         std::string("The command ") + COMMAND + " takes an argument object, not raw bytes (reading open)."},
        {Json::array({true}), std::string("The command ") + COMMAND + " takes an argument object (reading open)."},
    };
    DispatchApp app;
    for (auto& c : cases) {
        auto call = call_with(app, c.payload);
        auto args = call.args(dispatch::arg<bool>("open"), dispatch::optional_arg<std::string>("label"),
                              dispatch::arg<std::uint32_t>("count"));
        ASSERT_FALSE(args) << c.refusal;
        EXPECT_EQ(args.error(), c.refusal);
        EXPECT_EQ(std::optional<std::string>(args.error()), first_refusal_alone(call));
    }
}

TEST(CallArgs, ReadsAChannelInItsTurn) {
    DispatchApp app;
    struct Case {
        Json payload;
        std::string refusal;
    } cases[] = {
        {Json{{"version", 1}, {"onProgress", 2}},
         std::string("The argument version of the command ") + COMMAND + " must be a text."},
        {Json{{"version", "1.4.0"}}, std::string("The command ") + COMMAND + " needs the argument onProgress."},
    };
    for (auto& c : cases) {
        auto call = call_with(app, c.payload);
        auto args = call.args(dispatch::arg<std::string>("version"), dispatch::channel("onProgress"));
        ASSERT_FALSE(args) << c.refusal;
        EXPECT_EQ(args.error(), c.refusal);
        auto version = call.arg<std::string>("version");
        EXPECT_EQ(args.error(), version ? call.channel("onProgress").error() : version.error());
    }
}
