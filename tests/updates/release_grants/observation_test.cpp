// Reading the runtime's release-grants answer.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "updates/release_grants/observation.hpp"

namespace wynd::release_grants {
namespace {

using Kind = Observation::Kind;

struct Case {
    const char* body;
    std::optional<Kind> kind;  // nullopt: refused
    Grants grants{};
    const char* account = "";
};

TEST(ReleaseGrantsObservation, ReadsTheAnswerFormsAndRefusesTheRest) {
    const Case cases[] = {
        {R"({"kind":"confirmed","account_id":"acc-1","nightly":true,"developer_menu":false,"alpha_ui":true})",
         Kind::confirmed, {true, false, true}, "acc-1"},
        // Members the record does not name are ignored.
        {R"({"kind":"confirmed","account_id":"a","nightly":false,"developer_menu":true,"alpha_ui":false,"plan":"x"})",
         Kind::confirmed, {false, true, false}, "a"},
        {R"({"kind":"signedOut"})", Kind::signed_out},
        {R"({"kind":"signedOut","nightly":"whatever","extra":[1]})", Kind::signed_out},
        {R"({"kind":"uncertain","reason":"offline"})", Kind::uncertain},
        {R"(["signedOut"])", Kind::signed_out},
        {R"(["uncertain", 1, {"x":2}])", Kind::uncertain},
        // The page spelling is not the wire spelling.
        {R"({"kind":"confirmed","account_id":"a","nightly":true,"developerMenu":false,"alpha_ui":true})", {}},
        {R"({"kind":"confirmed","nightly":true,"developer_menu":false,"alpha_ui":true})", {}},
        {R"({"kind":"confirmed","account_id":7,"nightly":true,"developer_menu":false,"alpha_ui":true})", {}},
        {R"({"kind":"confirmed","account_id":"a","nightly":"yes","developer_menu":false,"alpha_ui":true})", {}},
        {R"({"kind":"confirmed","account_id":"a","account_id":"b","nightly":true,"developer_menu":false,"alpha_ui":true})", {}},
        {R"({"kind":"signedOut","kind":"confirmed"})", {}},
        {R"(["confirmed","a",true,false,true])", {}},
        {R"([])", {}},
        {R"({"kind":"admin"})", {}},
        {R"({})", {}},
        {R"("signedOut")", {}},
        {R"(null)", {}},
        {R"({"error":{"message":"boom"}})", {}},
        {"not json", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto read = Observation::read(c.body);
        if (!c.kind) {
            EXPECT_FALSE(read.has_value());
            continue;
        }
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->kind, *c.kind);
        EXPECT_EQ(read->grants_in_force(), c.grants);
        EXPECT_EQ(read->account_id, c.account);
    }
}

TEST(ReleaseGrantsObservation, PageFormUsesCamelCaseInOrder) {
    EXPECT_EQ(to_page_json(Grants{true, false, true}).dump(),
              R"({"nightly":true,"developerMenu":false,"alphaUi":true})");
}

}  // namespace
}  // namespace wynd::release_grants
