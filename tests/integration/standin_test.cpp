// The runtime stand-in, started from the bundle the way the desktop starts
// it, spoken to over real pipes and loopback HTTP.

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/child_process.hpp"
#include "common/http_client.hpp"
#include "common/temp_dir.hpp"
#include "integration/support/bundle.hpp"

namespace wynd::testing {
namespace {

using json = nlohmann::ordered_json;

class StandIn : public ::testing::Test {
protected:
    // Starts the stand-in, recording its input in the temp folder, and reads
    // its ready line.
    void start(Environment env = Environment::current()) {
        env.set("WYND_STANDIN_RECORD", record_path().string()).unset("WYND_STANDIN_SCENARIO");
        auto options = standin_options(std::move(env));
        options.stderr_file = dir_ / "stderr.log";
        process_.emplace(std::move(options));
        auto line = process_->read_line();
        ASSERT_TRUE(line) << "no ready line; stderr: " << read_file(dir_ / "stderr.log");
        ready_line_ = *line;
        ready_ = json::parse(*line);
        url_ = ready_.value("url", "");
        token_ = ready_.value("token", "");
    }

    std::filesystem::path record_path() const { return dir_ / "received.log"; }

    HttpResponse get(const std::string& path, std::vector<std::string> headers) {
        return http_get(url_ + path, std::move(headers));
    }

    TempDir dir_{"wynd-standin"};
    std::optional<ChildProcess> process_;
    std::string ready_line_;
    json ready_;
    std::string url_, token_;
};

TEST_F(StandIn, PrintsOneReadyLineWithLoopbackUrlAndA64HexToken) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(ready_.is_object());
    EXPECT_EQ(ready_.size(), 3u) << ready_line_;
    EXPECT_EQ(ready_.value("type", ""), "ready");
    EXPECT_TRUE(std::regex_match(url_, std::regex(R"(http://127\.0\.0\.1:[1-9][0-9]{0,4})"))) << url_;
    EXPECT_TRUE(std::regex_match(token_, std::regex("[0-9a-f]{64}"))) << token_;
    // Compact JSON with nothing after it: the desktop reads lines strictly.
    EXPECT_EQ(ready_line_, nlohmann::ordered_json::parse(ready_line_).dump());
}

TEST_F(StandIn, TokensDifferBetweenStarts) {
    ASSERT_NO_FATAL_FAILURE(start());
    std::string first = token_;
    process_.reset();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_NE(first, token_);
}

TEST_F(StandIn, AnswersARequestCarryingTheToken) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto r = get("/health", {"Authorization: Bearer " + token_});
    ASSERT_EQ(r.status, 200) << r.error << r.body;
    EXPECT_EQ(json::parse(r.body), json({{"ok", true}}));
}

TEST_F(StandIn, RefusesEveryRequestWithoutTheRightTokenWith401) {
    ASSERT_NO_FATAL_FAILURE(start());
    std::string wrong = token_;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    struct Case {
        std::string name, path;
        std::vector<std::string> headers;
    };
    const Case cases[] = {
        {"no header", "/health", {}},
        {"wrong token of the same length", "/health", {"Authorization: Bearer " + wrong}},
        {"token without the Bearer scheme", "/health", {"Authorization: " + token_}},
        {"token cut short", "/health", {"Authorization: Bearer " + token_.substr(0, 63)}},
        {"token with extra characters", "/health", {"Authorization: Bearer " + token_ + "0"}},
        {"empty bearer", "/health", {"Authorization: Bearer "}},
        {"token in another header", "/health", {"X-Token: " + token_}},
        // Unknown routes are guarded too: nothing tells a caller without the
        // token which routes exist.
        {"unknown route without token", "/no-such-route", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = get(c.path, c.headers);
        EXPECT_EQ(r.status, 401) << r.error;
        auto body = json::parse(r.body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << r.body;
        ASSERT_TRUE(body.contains("error"));
        EXPECT_TRUE(body["error"]["message"].is_string()) << r.body;
    }
}

TEST_F(StandIn, UnknownRouteWithTheTokenIs404WithAnErrorRecord) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto r = get("/no-such-route", {"Authorization: Bearer " + token_});
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(json::parse(r.body)["error"]["message"].is_string()) << r.body;
}

TEST_F(StandIn, ExitsWhenItsInputCloses) {
    ASSERT_NO_FATAL_FAILURE(start());
    process_->close_stdin();
    auto ended = process_->wait();
    ASSERT_TRUE(ended) << "still running after its input closed";
    EXPECT_TRUE(ended->exited_with(0)) << *ended;
    // And nothing but the ready line was written on stdout.
    EXPECT_EQ(process_->read_to_end(), "");
}

TEST_F(StandIn, ShutdownIsAnsweredStoppingThenStoppedAndExitsZero) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(process_->write("{\"type\":\"shutdown\",\"ackStopping\":true}\n"));
    EXPECT_EQ(process_->read_line(), R"({"type":"stopping"})");
    EXPECT_EQ(process_->read_line(), R"({"type":"stopped"})");
    auto ended = process_->wait();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited_with(0)) << *ended;
}

TEST_F(StandIn, EmergencyStopExitsAtOnceWithoutAnswering) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(process_->write("{\"type\":\"emergencyStop\",\"reason\":\"runtime_stopped\"}\n"));
    auto ended = process_->wait();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited_with(0)) << *ended;
    EXPECT_EQ(process_->read_to_end(), "");
}

TEST_F(StandIn, RecordsEveryReceivedLineAsReceivedAndIgnoresUnknownOnes) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Lines without an answer: a native result, an unknown kind with a CR LF
    // ending, a line that is not JSON and a last line without its LF. None
    // of them ends the stand-in or makes it write anything.
    const std::string input =
        "{\"type\":\"native-result\",\"id\":\"7\",\"outcome\":{\"Ok\":{\"granted\":true}}}\n"
        "{\"type\":\"no-such-kind\"}\r\n"
        "hello\n"
        "{\"type\":\"identity-migration-complete\"}";
    ASSERT_TRUE(process_->write(input));
    process_->close_stdin();
    auto ended = process_->wait();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited_with(0)) << *ended;
    EXPECT_EQ(process_->read_to_end(), "");
    EXPECT_EQ(read_file(record_path()),
              "{\"type\":\"native-result\",\"id\":\"7\",\"outcome\":{\"Ok\":{\"granted\":true}}}\n"
              "{\"type\":\"no-such-kind\"}\r\n"
              "hello\n"
              "{\"type\":\"identity-migration-complete\"}\n");
}

TEST_F(StandIn, RecordsAnsweredLinesTooBeforeAnsweringThem) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string origins = R"({"allowedOrigins":["http://localhost:1420"],"type":"origins"})";
    ASSERT_TRUE(process_->write(origins + "\n"));
    EXPECT_EQ(process_->read_line(), R"({"type":"origins"})");
    // The answer comes after the line was recorded, so a test that saw the
    // answer can read the record at once.
    EXPECT_EQ(read_file(record_path()), origins + "\n");
}

TEST_F(StandIn, ScenarioCanHoldBackTheReadyLine) {
    auto options = standin_options(Environment::current().set("WYND_STANDIN_SCENARIO", "silent"));
    options.stderr_file = dir_ / "stderr.log";
    ChildProcess silent(std::move(options));
    silent.close_stdin();
    auto ended = silent.wait();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited_with(0)) << *ended;
    EXPECT_EQ(silent.read_to_end(), "");
}

TEST_F(StandIn, UnknownScenarioFailsWithoutReadyLine) {
    auto options = standin_options(Environment::current().set("WYND_STANDIN_SCENARIO", "no-such-scenario"));
    options.stderr_file = dir_ / "stderr.log";
    ChildProcess bad(std::move(options));
    EXPECT_EQ(bad.read_to_end(), "");
    auto ended = bad.wait();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited_with(2)) << *ended;
    EXPECT_NE(read_file(dir_ / "stderr.log").find("no-such-scenario"), std::string::npos);
}

}  // namespace
}  // namespace wynd::testing
