#pragma once
// The headless desktop's general pasteboard: contents that tests and the
// control socket set ({"op":"set_pasteboard"}), read back by the
// application as a real desktop's would be.

#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/pasteboard.hpp"

namespace wynd::headless {

class HeadlessPasteboard final : public platform::Pasteboard {
public:
    // Any thread (the headless desktop answers without its loop).
    Result<platform::PasteboardContents> read_general() override;
    // One item of plain text; fails while `refuse_writes` is set.
    Status write_text(std::string_view text) override;
    void refuse_writes(bool refuse);

    // Replaces the contents, as another application copying; the change
    // count goes up by one. Any thread.
    void set_general(std::vector<platform::PasteboardItem> items);

private:
    std::mutex mutex_;
    platform::PasteboardContents contents_;
    bool refuse_writes_ = false;
};

// Items from JSON: [[{"type":…,"text":…}|{"type":…,"base64":…},…],…], one
// array per item. Fails with a sentence naming what is wrong.
Result<std::vector<platform::PasteboardItem>> pasteboard_items(const nlohmann::ordered_json& items);

}  // namespace wynd::headless
