#include "desktop_capabilities/operation.hpp"

#include <algorithm>

namespace wynd::desktop_capabilities {

Result<Operation> Operation::read(const base::json::Read& read, std::string_view pointer) {
    std::string tag_pointer = std::string(pointer) + "/operation";
    if (std::ranges::find(read.repeated, tag_pointer) != read.repeated.end())
        return base::fail("The member \"operation\" occurs more than once.");
    const auto& object = read.value.at(nlohmann::ordered_json::json_pointer(std::string(pointer)));
    if (!object.is_object()) return base::fail("A native request must be an object.");
    auto tag = object.find("operation");
    if (tag == object.end()) return base::fail("A native request needs an \"operation\".");
    Operation operation;
    if (tag->is_string()) {
        const auto& name = tag->get_ref<const std::string&>();
        if (std::ranges::find(OPERATION_NAMES, name) == OPERATION_NAMES.end())
            return base::fail("The native operation is not known.");
        operation.name = name;
    } else if (tag->is_number_unsigned() && tag->get<std::uint64_t>() < OPERATION_NAMES.size()) {
        operation.name = OPERATION_NAMES[tag->get<std::uint64_t>()];
    } else {
        return base::fail("The native operation is not known.");
    }
    // Copied whole and trimmed, so a line with many members costs linear time.
    operation.members = object;
    operation.members.erase("type");
    operation.members.erase("id");
    operation.members["operation"] = operation.name;
    return operation;
}

}  // namespace wynd::desktop_capabilities
