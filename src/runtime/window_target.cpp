#include "runtime/window_target.hpp"

namespace wynd::app_windows {

Result<Target> Target::read(const base::json::Read& read, std::string_view pointer) {
    const auto& value = read.value.at(base::json::Json::json_pointer(std::string(pointer)));
    static const base::json::RecordRule rule{{"sourceId", "sourceEpoch", "windowId"}, base::json::Undeclared::refuse};
    if (auto checked = base::json::check_record(read, pointer, value, rule); !checked) return base::fail(checked.error());
    Target target;
    for (const char* name : {"sourceId", "windowId"}) {
        auto member = value.find(name);
        if (member == value.end()) return base::fail(std::string("The member \"") + name + "\" is missing.");
        if (!member->is_string()) return base::fail(std::string("The member \"") + name + "\" must be a text.");
        (name[0] == 's' ? target.source_id : target.window_id) = member->get<std::string>();
    }
    auto epoch = value.find("sourceEpoch");
    if (epoch == value.end()) return base::fail("The member \"sourceEpoch\" is missing.");
    if (!epoch->is_number_unsigned()) return base::fail("The member \"sourceEpoch\" must be an unsigned integer.");
    target.source_epoch = epoch->get<std::uint64_t>();
    return target;
}

}  // namespace wynd::app_windows
