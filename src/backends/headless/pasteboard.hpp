#pragma once
// The headless desktop's general pasteboard: contents that tests and the
// control socket set ({"op":"set_pasteboard"}), read back by the
// application as a real desktop's would be, and written by it: a clear
// empties it and moves the change count, as another application's copy
// does; writes after a clear leave the count alone. A test may make items
// refuse values of some types, and the pasteboard refuse writes.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/pasteboard.hpp"

namespace wynd::headless {

class HeadlessPasteboard final : public platform::Pasteboard {
public:
    // Any thread (the headless desktop answers without its loop).
    Result<platform::PasteboardContents> read_general() override;
    // One item of plain text; fails while `refuse_writes` is set.
    Status write_text(std::string_view text) override;
    bool accepts(std::string_view type) override;
    Status clear() override;
    Status write_items(const std::vector<platform::PasteboardItem>& items) override;
    Status set_string(std::string_view text) override;
    // The file's URL and, as its plain text, its path.
    Status write_file(std::string_view url, std::string_view path) override;

    // Writes after a clear fail while set (the pasteboard stays empty).
    void refuse_writes(bool refuse);
    // Items refuse values of these types.
    void refuse_types(std::vector<std::string> types);

    // Replaces the contents, as another application copying; the change
    // count goes up by one. Any thread.
    void set_general(std::vector<platform::PasteboardItem> items);

private:
    std::mutex mutex_;
    platform::PasteboardContents contents_;
    bool refuse_writes_ = false;
    std::vector<std::string> refused_types_;
};

// Items from JSON: [[{"type":…,"text":…}|{"type":…,"base64":…},…],…], one
// array per item. Fails with a sentence naming what is wrong.
Result<std::vector<platform::PasteboardItem>> pasteboard_items(const nlohmann::ordered_json& items);

}  // namespace wynd::headless
