#include "overlay/islands/host.hpp"

#include <algorithm>

namespace wynd::islands {
namespace {

using base::json::Read;

std::string member_pointer(std::string_view pointer, std::string_view name) {
    std::string out(pointer);
    out += '/';
    out += name;
    return out;
}

Result<Glass> read_glass(const Json& value) {
    if (!value.is_object()) return base::fail("An island's glass must be an object.");
    auto radius = value.find("radius");
    if (radius == value.end() || radius->is_null()) return Glass{};
    if (!radius->is_number()) return base::fail("An island's glass radius must be a number.");
    return Glass{radius->get<double>()};
}

Result<IslandPublication> read_publication(const Read& read, const std::string& pointer, const Json& value) {
    static const char* const keys[] = {"id", "bounds", "hit", "glass"};
    const Json* fields[4] = {nullptr, nullptr, nullptr, nullptr};
    std::string pointers[4];
    if (value.is_array()) {
        // The positional form: the four fields in order (null for none).
        if (value.size() != 4) return base::fail("An island given as a list must have exactly four fields.");
        for (std::size_t i = 0; i < value.size(); ++i) {
            fields[i] = &value[i];
            pointers[i] = member_pointer(pointer, std::to_string(i));
        }
    } else if (value.is_object()) {
        static const base::json::RecordRule rule{{"id", "bounds", "hit", "glass"}, base::json::Undeclared::ignore};
        if (auto checked = base::json::check_record(read, pointer, value, rule); !checked)
            return std::unexpected(std::move(checked.error()));
        for (std::size_t i = 0; i < 4; ++i) {
            auto found = value.find(keys[i]);
            if (found != value.end()) fields[i] = &*found;
            pointers[i] = member_pointer(pointer, keys[i]);
        }
    } else {
        return base::fail("An island must be an object.");
    }

    IslandPublication island;
    if (fields[0] == nullptr) return base::fail("An island has no \"id\".");
    if (!fields[0]->is_string()) return base::fail("An island's id must be a text.");
    island.id = fields[0]->get<std::string>();
    if (fields[1] == nullptr) return base::fail("An island has no \"bounds\".");
    auto bounds = geometry::read_bounds(read, pointers[1], *fields[1]);
    if (!bounds) return std::unexpected(std::move(bounds.error()));
    island.bounds = *bounds;
    if (fields[2] != nullptr && !fields[2]->is_null()) {
        if (!fields[2]->is_array()) return base::fail("An island's hit rectangles must be a list.");
        std::vector<Bounds> hit;
        hit.reserve(fields[2]->size());
        for (std::size_t i = 0; i < fields[2]->size(); ++i) {
            auto one = geometry::read_bounds(read, member_pointer(pointers[2], std::to_string(i)), (*fields[2])[i]);
            if (!one) return std::unexpected(std::move(one.error()));
            hit.push_back(*one);
        }
        island.hit = std::move(hit);
    }
    if (fields[3] != nullptr && !fields[3]->is_null()) {
        auto glass = read_glass(*fields[3]);
        if (!glass) return std::unexpected(std::move(glass.error()));
        island.glass = *glass;
    }
    return island;
}

bool drag_needs_left_button(const Cursor& cursor) { return (cursor.buttons & 1u) == 0; }

}  // namespace

void to_json(Json& json, const Cursor& cursor) {
    json = Json::object();
    json["x"] = cursor.x;
    json["y"] = cursor.y;
    json["buttons"] = cursor.buttons;
}

void to_json(Json& json, const Snapshot& snapshot) {
    json = Json::object();
    json["revision"] = snapshot.revision;
    json["displayOnly"] = snapshot.display_only;
    json["displays"] = snapshot.displays;
    json["cursor"] = snapshot.cursor;
    json["placements"] = snapshot.placements;
    if (snapshot.normalized_placements) json["normalizedPlacements"] = *snapshot.normalized_placements;
    json["dragging"] = snapshot.dragging ? Json(*snapshot.dragging) : Json(nullptr);
    json["dragToken"] = snapshot.drag_token ? Json(*snapshot.drag_token) : Json(nullptr);
}

Result<std::vector<IslandPublication>> read_publications(const Read& read, std::string_view pointer,
                                                         const Json& value) {
    if (!value.is_array()) return base::fail("The islands must be a list.");
    std::vector<IslandPublication> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto island = read_publication(read, member_pointer(pointer, std::to_string(i)), value[i]);
        if (!island) return std::unexpected(std::move(island.error()));
        out.push_back(std::move(*island));
    }
    return out;
}

Result<std::vector<IslandPublication>> read_publications(std::string_view text) {
    auto read = base::json::parse_tracked(text);
    if (!read) return std::unexpected(std::move(read.error()));
    return read_publications(*read, "", read->value);
}

Result<bool> Host::publish(const std::string& label, const std::vector<IslandPublication>& publications,
                           std::optional<std::uint64_t> against) {
    auto frame = frames.find(label);
    if (frame == frames.end()) return base::fail("Display disconnected");
    const std::string display = frame->second;
    if (against && *against != revision) return false;

    std::map<std::string, std::optional<std::vector<Bounds>>> new_hits;
    for (const auto& island : publications) new_hits.emplace(island.id, island.hit);
    if (new_hits.size() < publications.size()) return base::fail("Duplicate island ID");

    std::map<std::string, std::pair<Bounds, Glass>> new_glass;
    for (const auto& island : publications)
        if (island.glass) new_glass.emplace(island.id, std::pair{island.bounds, *island.glass});
    glass[label] = std::move(new_glass);

    bool placements_changed = false;
    for (const auto& island : publications) {
        if (drag && drag->island == island.id) continue;
        auto placed = geometry::place(island.id, island.bounds, displays);
        if (!placed) continue;
        auto current = placements.find(island.id);
        const bool owned_here = current != placements.end() && current->second.owner_display == display;
        if (!owned_here && placed->owner_display != display) continue;
        if (current != placements.end() && current->second == *placed) continue;
        placements.insert_or_assign(island.id, std::move(*placed));
        placements_changed = true;
    }

    bool ids_changed = true;
    if (auto before = hits.find(label); before != hits.end()) {
        ids_changed = !std::equal(before->second.begin(), before->second.end(), new_hits.begin(), new_hits.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; });
    }
    hits[label] = std::move(new_hits);

    const bool changed = placements_changed || ids_changed;
    if (changed) {
        ++revision;
        if (near(cursor)) near_island = true;
    }
    return changed;
}

Snapshot Host::snapshot() const {
    Snapshot out;
    out.revision = revision;
    out.display_only = display_only;
    out.displays = displays;
    out.cursor = cursor;
    out.placements.reserve(placements.size());
    for (const auto& [id, placement] : placements) out.placements.push_back(placement);
    if (drag) {
        out.dragging = drag->island;
        out.drag_token = drag->token;
    }
    return out;
}

bool Host::near(const Cursor& point) const {
    for (const auto& [label, islands] : hits) {
        for (const auto& [id, hit] : islands) {
            auto placed = placements.find(id);
            if (placed == placements.end()) continue;
            const Bounds& b = placed->second.bounds;
            const double left = b.x - NEAR_MARGIN;
            const double top = b.y - NEAR_MARGIN;
            if (left <= point.x && point.x < left + (b.width + 2 * NEAR_MARGIN) && top <= point.y &&
                point.y < top + (b.height + 2 * NEAR_MARGIN))
                return true;
        }
    }
    return false;
}

Status Host::start_drag(const std::string& label, const std::string& id, const std::string& token,
                        const Cursor& pointer, const Sample& raw) {
    if (display_only || drag_needs_left_button(pointer))
        return base::fail("Drag requires an interactive panel and held left button");
    if (drag) return base::fail("An island drag is already active");
    auto placed = placements.find(id);
    if (placed == placements.end()) return base::fail("Unknown island");
    auto frame = frames.find(label);
    auto published = hits.find(label);
    if (frame == frames.end() || frame->second != placed->second.owner_display || published == hits.end() ||
        !published->second.contains(id))
        return base::fail("Only the owning display may start a drag");
    sample = raw;
    flip = pointer.y + raw.y;
    idle = false;
    near_island = true;
    cursor = pointer;
    drag = Drag{id, token, label, placed->second.bounds, pointer};
    ++revision;
    return base::ok();
}

bool Host::cancel_drag(const std::string& label, const std::string& token) {
    if (!drag || drag->frame != label || drag->token != token) return false;
    Drag ended = std::move(*drag);
    drag.reset();
    if (auto placed = geometry::place(ended.island, ended.bounds, displays))
        placements.insert_or_assign(ended.island, std::move(*placed));
    ++revision;
    return true;
}

bool Host::finish_drag() {
    if (!drag) return false;
    Drag ended = std::move(*drag);
    drag.reset();
    if (auto current = placements.find(ended.island); current != placements.end()) {
        if (auto placed = geometry::place(ended.island, current->second.bounds, displays))
            current->second = std::move(*placed);
    }
    return true;
}

const Display* Host::display_of_frame(const std::string& label) const {
    auto frame = frames.find(label);
    if (frame == frames.end()) return nullptr;
    auto found = std::find_if(displays.begin(), displays.end(),
                              [&](const Display& display) { return display.id == frame->second; });
    return found == displays.end() ? nullptr : &*found;
}

std::vector<Bounds> Host::input_regions(const std::string& label) const {
    if (display_only) return {};
    const Display* display = display_of_frame(label);
    if (display == nullptr) return {};
    if (drag) {
        auto placed = placements.find(drag->island);
        if (placed == placements.end() || placed->second.owner_display != display->id) return {};
        return {Bounds{0, 0, display->bounds.width, display->bounds.height}};
    }
    std::vector<Bounds> rects;
    if (auto islands = hits.find(label); islands != hits.end()) {
        for (const auto& [id, hit] : islands->second) {
            auto placed = placements.find(id);
            if (placed == placements.end() || placed->second.owner_display != display->id) continue;
            const Bounds& p = placed->second.bounds;
            if (!hit) {
                rects.push_back(p);
                continue;
            }
            for (const auto& h : *hit) {
                const double left = std::max(h.x, 0.0);
                const double top = std::max(h.y, 0.0);
                const double right = std::min(h.x + h.width, p.width);
                const double bottom = std::min(h.y + h.height, p.height);
                if (right - left > 0 && bottom - top > 0)
                    rects.push_back({p.x + left, p.y + top, right - left, bottom - top});
            }
        }
    }
    for (auto& r : rects) {
        r.x -= display->bounds.x;
        r.y -= display->bounds.y;
    }
    return geometry::input_covering(rects);
}

std::vector<std::pair<Bounds, Glass>> Host::glass_regions(const std::string& label) const {
    const Display* display = display_of_frame(label);
    if (display == nullptr) return {};
    std::vector<std::pair<Bounds, Glass>> out;
    if (auto islands = glass.find(label); islands != glass.end()) {
        for (const auto& [id, entry] : islands->second) {
            Bounds r = entry.first;
            if (auto placed = placements.find(id); placed != placements.end()) {
                if (placed->second.owner_display != display->id) continue;
                r = placed->second.bounds;
            }
            r.x -= display->bounds.x;
            r.y -= display->bounds.y;
            out.emplace_back(r, entry.second);
        }
    }
    return out;
}

std::vector<Bounds> Host::drawn_regions(const std::string& label) const {
    const Display* display = display_of_frame(label);
    if (display == nullptr) return {};
    std::vector<Bounds> out;
    if (auto islands = hits.find(label); islands != hits.end()) {
        for (const auto& [id, hit] : islands->second) {
            auto placed = placements.find(id);
            if (placed == placements.end() || placed->second.owner_display != display->id) continue;
            Bounds r = placed->second.bounds;
            r.x -= display->bounds.x;
            r.y -= display->bounds.y;
            out.push_back(r);
        }
    }
    for (const auto& [r, glass] : glass_regions(label)) out.push_back(r);
    return out;
}

}  // namespace wynd::islands
