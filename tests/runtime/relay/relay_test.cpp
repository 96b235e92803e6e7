// The presentation relay: initialisation, limits at the byte, the error
// texts, checkpoints, ordered delivery to every web view, and one web
// view's refusal not stopping the others.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/stderr_capture.hpp"
#include "runtime/relay/relay.hpp"

namespace wynd::relay {
namespace {

using json = nlohmann::ordered_json;

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        delivery.labels = [this] { return labels; };
        delivery.eval = [this](const std::string& label, const std::string& script) -> Status {
            if (label == refusing) return base::fail("The window " + label + " no longer exists.");
            delivered[label].push_back(script);
            return base::ok();
        };
    }

    Result<json> append(json action) { return store_append(relay, action, delivery); }
    json action(const std::string& type, json payload = nullptr) { return {{"type", type}, {"payload", payload}}; }

    Relay relay;
    Delivery delivery;
    std::vector<std::string> labels = {"window", "overlay", "main"};
    std::string refusing;
    std::map<std::string, std::vector<std::string>> delivered;
    testing::StderrCapture stderr_capture;  // last: made after the other members, gone before them
};

TEST_F(RelayTest, NothingButHeadAndReadWorksBeforeTheFirstRead) {
    EXPECT_EQ(*store_head(relay), 0);
    EXPECT_EQ(append(action("a")).error(), "Presentation relay has not been initialized");
    EXPECT_EQ(store_checkpoint(relay, {{"state", 1}, {"seq", 0}}).error(),
              "Presentation relay has not been initialized");
    EXPECT_TRUE(delivered.empty());
}

TEST_F(RelayTest, TheFirstFittingReadInitialisesAndLaterReadsIgnoreTheirInitial) {
    // {"s":"…"} is 8 bytes around the text.
    json too_big = {{"s", std::string(log::STATE_LIMIT - 8 + 1, 'x')}};
    EXPECT_EQ(store_read(relay, too_big).error(), std::string(log::TOO_LARGE));
    EXPECT_EQ(append(action("a")).error(), "Presentation relay has not been initialized");
    json fits = {{"s", std::string(log::STATE_LIMIT - 8, 'x')}};
    ASSERT_TRUE(store_read(relay, fits));
    auto later = store_read(relay, json{{"other", true}});
    ASSERT_TRUE(later);
    EXPECT_EQ((*later)["checkpoint"]["state"], fits);
    EXPECT_EQ((*later)["checkpoint"]["seq"], 0);
    EXPECT_EQ((*later)["actions"], json::array());
}

TEST_F(RelayTest, AppendNumbersDeliversToEveryWebViewAndAnswersTheSameObject) {
    ASSERT_TRUE(store_read(relay, json::object()));
    auto first = append(action("select", {{"id", 7}}));
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, json({{"type", "select"}, {"payload", {{"id", 7}}}, {"seq", 1}}));
    EXPECT_FALSE(first->contains("origin"));
    const std::string expected =
        R"(window.dispatchEvent(new CustomEvent('wynd:store-action',{detail:{"type":"select","payload":{"id":7},"seq":1}}));)";
    for (const auto& label : labels) {
        ASSERT_EQ(delivered[label].size(), 1u) << label;
        EXPECT_EQ(delivered[label][0], expected);
    }
    auto second = append({{"type", "t"}, {"payload", nullptr}, {"origin", "overlay"}, {"extra", 1}});
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["origin"], "overlay");
    EXPECT_EQ(*store_head(relay), 2);
    // Each web view receives its events in increasing seq.
    EXPECT_NE(delivered["main"][1].find(R"("origin":"overlay","seq":2)"), std::string::npos);
}

TEST_F(RelayTest, AnActionOfExactly64KiBFitsAndOneByteMoreIsRefusedWithoutASeq) {
    ASSERT_TRUE(store_read(relay, nullptr));
    // {"type":"t","payload":"…"} is 25 bytes around the text.
    const std::size_t around = log::compact(log::action_json({"t", "", std::nullopt})).size();
    ASSERT_EQ(around, 25u);
    EXPECT_TRUE(append(action("t", std::string(log::ACTION_LIMIT - around, 'p'))));
    EXPECT_EQ(append(action("t", std::string(log::ACTION_LIMIT - around + 1, 'p'))).error(), std::string(log::TOO_LARGE));
    EXPECT_EQ(*store_head(relay), 1) << "a refused action takes no sequence number";
    EXPECT_EQ(delivered["window"].size(), 1u);
}

TEST_F(RelayTest, AFullLogRefusesUntilACheckpointMakesRoom) {
    ASSERT_TRUE(store_read(relay, 0));
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(append(action("a", i))) << i;
    EXPECT_EQ(append(action("a")).error(), "Presentation relay is full; synchronize and checkpoint before retrying");
    ASSERT_TRUE(store_checkpoint(relay, {{"state", 100}, {"seq", 100}}));
    auto read = store_read(relay, "ignored");
    EXPECT_EQ((*read)["checkpoint"], json({{"state", 100}, {"seq", 100}}));
    ASSERT_EQ((*read)["actions"].size(), 156u);
    EXPECT_EQ((*read)["actions"][0]["seq"], 101);
    EXPECT_EQ((*read)["actions"][155]["seq"], 256);
    EXPECT_TRUE(append(action("a")));
}

TEST_F(RelayTest, CheckpointRules) {
    ASSERT_TRUE(store_read(relay, "s0"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(append(action("a")));
    EXPECT_EQ(store_checkpoint(relay, {{"state", "x"}, {"seq", 4}}).error(), "Checkpoint is ahead of the presentation log");
    // Stale or repeated: accepted without effect, its state never measured.
    json huge = std::string(log::STATE_LIMIT + 10, 'x');
    EXPECT_TRUE(store_checkpoint(relay, {{"state", huge}, {"seq", 0}}));
    EXPECT_EQ((*store_read(relay, nullptr))["actions"].size(), 3u);
    EXPECT_EQ(store_checkpoint(relay, {{"state", huge}, {"seq", 2}}).error(), std::string(log::TOO_LARGE));
    EXPECT_EQ((*store_read(relay, nullptr))["actions"].size(), 3u) << "a refused checkpoint changes nothing";
    EXPECT_TRUE(store_checkpoint(relay, {{"state", "s3"}, {"seq", 3}}));
    auto read = *store_read(relay, nullptr);
    EXPECT_EQ(read["checkpoint"], json({{"state", "s3"}, {"seq", 3}}));
    EXPECT_TRUE(read["actions"].empty());
    EXPECT_TRUE(store_checkpoint(relay, {{"state", "older"}, {"seq", 2}}));
    EXPECT_EQ((*store_read(relay, nullptr))["checkpoint"]["state"], "s3");
}

TEST_F(RelayTest, OneWebViewRefusingDoesNotStopTheOthers) {
    ASSERT_TRUE(store_read(relay, nullptr));
    refusing = "overlay";
    auto kept = append(action("a"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(delivered["window"].size(), 1u);
    EXPECT_EQ(delivered["main"].size(), 1u);
    const auto printed = stderr_capture.lines();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "Wynd could not deliver presentation action 1: The window overlay no longer exists.\n");
}

TEST_F(RelayTest, AnUnusableLockAnswersOneSentenceAndArgumentsAreChecked) {
    EXPECT_FALSE(append({{"payload", 1}}).error().empty());
    EXPECT_FALSE(store_checkpoint(relay, {{"state", 1}, {"seq", -1}}).error().empty());
    relay.log.poison();
    EXPECT_EQ(store_head(relay).error(), "Presentation relay unavailable");
    EXPECT_EQ(store_read(relay, 1).error(), "Presentation relay unavailable");
    EXPECT_EQ(append(action("a")).error(), "Presentation relay unavailable");
    EXPECT_EQ(store_checkpoint(relay, {{"state", 1}, {"seq", 1}}).error(), "Presentation relay unavailable");
}

TEST(RelayLog, TheSequenceEndsAt2To53Minus1) {
    log::Log log;
    ASSERT_TRUE(log.read(nullptr));
    log.set_head_for_test(log::MAX_SEQ - 1);
    auto last = log.append({"a", nullptr, std::nullopt});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->seq, 9007199254740991u);
    EXPECT_EQ(log.append({"a", nullptr, std::nullopt}).error(), "Presentation sequence exhausted");
    EXPECT_EQ(log.held(), 1u);
}

}  // namespace
}  // namespace wynd::relay
