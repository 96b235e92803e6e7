#include <gtest/gtest.h>

#include "dispatch/bytes_of.hpp"

using wynd::shell::Body;
using wynd::shell::Bytes;
using wynd::shell::Json;

TEST(BytesOf, ReadsRawPayloadsAndListsOfByteValues) {
    struct Case {
        Body payload;
        std::optional<Bytes> bytes;  // nullopt: refused
    } cases[] = {
        {Json::array({137, 80, 78, 71}), Bytes{137, 80, 78, 71}},
        {Bytes{0, 255, 10}, Bytes{0, 255, 10}},
        {Bytes{}, Bytes{}},
        {Json::array(), Bytes{}},
        {Json::array({0, 255}), Bytes{0, 255}},
        {Json::array({300}), std::nullopt},
        {Json::array({-1}), std::nullopt},
        {Json::array({1.5}), std::nullopt},
        {Json::array({1.0}), std::nullopt},
        {Json::array({true}), std::nullopt},
        {Json::array({"1"}), std::nullopt},
        {Json::array({Json::array({1})}), std::nullopt},
        {Json::object(), std::nullopt},
        {Json("AQID"), std::nullopt},
        {Json(nullptr), std::nullopt},
    };
    for (const auto& c : cases) {
        auto bytes = wynd::ipc::bytes_of(c.payload, "The Dock icon");
        SCOPED_TRACE(std::holds_alternative<Json>(c.payload) ? std::get<Json>(c.payload).dump() : "raw bytes");
        if (c.bytes) {
            ASSERT_TRUE(bytes) << bytes.error();
            EXPECT_EQ(*bytes, *c.bytes);
        } else {
            ASSERT_FALSE(bytes);
            EXPECT_EQ(bytes.error(), "The Dock icon must be sent as bytes.");
        }
    }
    EXPECT_EQ(wynd::ipc::bytes_of(Json::object(), "The notification").error(),
              "The notification must be sent as bytes.");
}
