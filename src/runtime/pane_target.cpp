#include "runtime/pane_target.hpp"

namespace wynd::marlo_pane {

Result<Target> Target::read(const base::json::Read& read, std::string_view pointer) {
    const auto& value = read.value.at(base::json::Json::json_pointer(std::string(pointer)));
    static const base::json::RecordRule rule{{"url", "conversationId", "cardId"}, base::json::Undeclared::ignore};
    if (auto checked = base::json::check_record(read, pointer, value, rule); !checked) return base::fail(checked.error());
    Target target;
    for (auto [name, field] : {std::pair{"url", &target.url}, std::pair{"conversationId", &target.conversation_id}}) {
        auto member = value.find(name);
        if (member == value.end()) return base::fail(std::string("The member \"") + name + "\" is missing.");
        if (!member->is_string()) return base::fail(std::string("The member \"") + name + "\" must be a text.");
        *field = member->get<std::string>();
    }
    if (auto card = value.find("cardId"); card != value.end() && !card->is_null()) {
        if (!card->is_string()) return base::fail("The member \"cardId\" must be a text.");
        target.card_id = card->get<std::string>();
    }
    return target;
}

}  // namespace wynd::marlo_pane
