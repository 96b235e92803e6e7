#include "observation/window_list/window_list.hpp"

#include <limits>
#include <type_traits>

#include "shell/app.hpp"

namespace wynd::window_list {
namespace {

using Entry = platform::WindowEntry;

// An integer-typed number (never a floating one) as a signed 64-bit value.
std::optional<std::int64_t> integer_member(const Entry& entry, const char* key) {
    auto found = entry.find(key);
    if (found == entry.end()) return std::nullopt;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(value);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::uint32_t> u32_member(const Entry& entry, const char* key) {
    auto value = integer_member(entry, key);
    if (!value || *value < 0 || *value > std::int64_t(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    return std::uint32_t(*value);
}

// A text member: absent gives empty text; another type drops the entry.
// An entry the caller gives up has its text moved out rather than copied.
template <class E>
bool text_member(E& entry, const char* key, std::string& out) {
    auto found = entry.find(key);
    if (found == entry.end()) return true;
    if (!found->is_string()) return false;
    if constexpr (std::is_const_v<E>) out = found->template get_ref<const std::string&>();
    else out = std::move(found->template get_ref<std::string&>());
    return true;
}

std::optional<double> number_of(const Entry& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

template <class E>
std::optional<Row> row_of(E& entry) {
    if (!entry.is_object()) return std::nullopt;
    Row row;
    auto number = u32_member(entry, "number");
    if (!number) return std::nullopt;
    row.number = *number;
    auto pid = u32_member(entry, "ownerPid");
    if (!pid) return std::nullopt;
    row.owner_pid = *pid;
    auto layer = integer_member(entry, "layer");
    if (!layer) return std::nullopt;
    row.layer = *layer;
    if (!text_member(entry, "ownerName", row.owner_name)) return std::nullopt;
    if (!text_member(entry, "name", row.name)) return std::nullopt;
    auto bounds = entry.find("bounds");
    if (bounds == entry.end() || !bounds->is_object()) return std::nullopt;
    double* fields[] = {&row.bounds.x, &row.bounds.y, &row.bounds.width, &row.bounds.height};
    const char* keys[] = {"X", "Y", "Width", "Height"};
    for (int i = 0; i < 4; ++i) {
        auto member = bounds->find(keys[i]);
        if (member == bounds->end()) return std::nullopt;
        auto value = number_of(*member);
        if (!value) return std::nullopt;
        *fields[i] = *value;
    }
    if (auto alpha = entry.find("alpha"); alpha != entry.end()) {
        auto value = number_of(*alpha);
        if (!value) return std::nullopt;
        row.alpha = *value;
    }
    return row;
}

}  // namespace

std::optional<Row> read_row(const Entry& entry) { return row_of(entry); }

Result<std::vector<Row>> list(const shell::AppHandle& app) {
    auto entries = app.facilities().window_list.on_screen();
    if (!entries) return base::fail(std::string(LIST_FAILURE));
    std::vector<Row> rows;
    rows.reserve(entries->size());
    for (auto& entry : *entries)
        if (auto row = row_of(entry)) rows.push_back(std::move(*row));
    return rows;
}

}  // namespace wynd::window_list
