#include "base/json.hpp"

#include <algorithm>
#include <functional>
#include <type_traits>

namespace wynd::base::json {
namespace {

std::string escape_token(std::string_view token) {
    std::string out;
    for (char c : token) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

std::string unescape_token(std::string_view token) {
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '~' && i + 1 < token.size()) {
            out += token[i + 1] == '1' ? '/' : '~';
            ++i;
        } else {
            out += token[i];
        }
    }
    return out;
}

// Turns nlohmann's exception text into the part after its "line x, column y:"
// prefix, e.g. "syntax error while parsing value - invalid literal".
std::string reason_of(const std::string& what) {
    std::string_view text = what;
    if (auto bracket = text.find("] "); bracket != std::string_view::npos) text.remove_prefix(bracket + 2);
    if (auto colon = text.find(": "); colon != std::string_view::npos) text.remove_prefix(colon + 2);
    std::string out(text);
    // Drop the echo of the input ("; last read: '...'"): it repeats outside
    // bytes, which may not even be valid UTF-8, in a message meant for people
    // and for JSON replies.
    constexpr std::string_view echo = "; last read: '";
    if (auto start = out.find(echo); start != std::string::npos) {
        auto end = out.find("'; ", start + echo.size());
        out.erase(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    if (!is_valid_utf8(out))
        for (auto& c : out)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return out;
}

// Builds a value from SAX events. Applies the nesting limit and records
// every member name that occurs twice in one object (the later value is
// kept, in the place of the first).
//
// Objects keep their members in document order, in a vector whose lookups by
// name are linear and whose growth copies its members (their names are
// const). So the members of an open object are gathered in a scratch list of
// their own, searched directly while it is short and through an index of
// name hashes once it grows, and moved into the object in one step when it
// closes: reading stays linear in the size of the text, however many members
// an object has. The scratch lists are kept per depth and reused.
class Builder final : public nlohmann::json_sax<Json> {
public:
    Json root;
    std::vector<std::string> repeated;
    std::string error;

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        Members& members = scratch_[stack_.size() - 1];
        std::size_t at = members.find(k);
        if (at == npos) {
            at = members.items.size();
            members.items.emplace_back(std::move(k), Json());
            members.remember(at);
        } else {
            repeated.push_back(pointer_of_stack() + "/" + escape_token(k));
        }
        member_ = at;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        error = "The JSON text is not valid at byte " + std::to_string(position) + ": " + reason_of(ex.what()) + ".";
        return false;
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The members of one open object, in document order.
    struct Members {
        // Lists with at most this many members are searched without an index.
        static constexpr std::size_t direct_search = 16;

        // One slot of the index: a name's hash and its position plus one
        // (zero marks an empty slot). The index is one flat table probed
        // linearly and kept at most half full, so a lookup touches one or two
        // neighbouring slots and adding a member allocates nothing until the
        // table doubles: the cost per member stays the same however large
        // the object grows.
        struct Slot {
            std::size_t hash = 0;
            std::size_t position = 0;
        };

        std::vector<std::pair<std::string, Json>> items;
        std::vector<Slot> index;  // empty while the list is searched directly

        static std::size_t hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

        void clear() {
            items.clear();
            index.clear();
        }

        std::size_t find(std::string_view name) {
            if (index.empty() && items.size() > direct_search) rebuild(64);
            if (index.empty()) {
                for (std::size_t i = 0; i < items.size(); ++i)
                    if (items[i].first == name) return i;
                return npos;
            }
            const std::size_t h = hash(name);
            const std::size_t mask = index.size() - 1;
            for (std::size_t i = h & mask;; i = (i + 1) & mask) {
                const Slot& slot = index[i];
                if (slot.position == 0) return npos;
                if (slot.hash == h && items[slot.position - 1].first == name) return slot.position - 1;
            }
        }

        // Adds the member at `at` (whose name is not yet in the index).
        void remember(std::size_t at) {
            if (index.empty()) return;
            if ((items.size()) * 2 > index.size()) {
                rebuild(index.size() * 2);
                return;
            }
            insert(hash(items[at].first), at);
        }

    private:
        void insert(std::size_t h, std::size_t at) {
            const std::size_t mask = index.size() - 1;
            std::size_t i = h & mask;
            while (index[i].position != 0) i = (i + 1) & mask;
            index[i] = Slot{h, at + 1};
        }

        // Indexes every member in a table of `slots` (a power of two) or more.
        void rebuild(std::size_t slots) {
            while (slots < items.size() * 2) slots *= 2;
            index.assign(slots, Slot{});
            for (std::size_t i = 0; i < items.size(); ++i) insert(hash(items[i].first), i);
        }
    };

    // Open containers point into the scratch lists, which must keep their
    // buffers when the list of depths grows.
    static_assert(std::is_nothrow_move_constructible_v<Members>);

    // One open array or object.
    struct Open {
        Json* container;
        std::string token;  // its JSON pointer token
    };

    std::vector<Open> stack_;        // open containers, outermost first
    std::vector<Members> scratch_;   // the members of an open object at each depth
    std::size_t member_ = 0;         // position of the member the next value fills

    std::string pointer_of_stack() const {
        std::string out;
        for (std::size_t i = 1; i < stack_.size(); ++i) out += "/" + stack_[i].token;
        return out;
    }

    // Places `value` and returns where it now lives.
    Json* place(Json&& value) {
        if (stack_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& top = *stack_.back().container;
        if (top.is_array()) {
            top.push_back(std::move(value));
            return &top.back();
        }
        Json& slot = scratch_[stack_.size() - 1].items[member_].second;
        slot = std::move(value);
        return &slot;
    }

    bool put(Json&& value) {
        place(std::move(value));
        return true;
    }

    bool open(Json&& container) {
        if (stack_.size() >= max_depth) {
            error = "The JSON value is nested deeper than " + std::to_string(max_depth) + " levels.";
            return false;
        }
        std::string token;
        if (!stack_.empty()) {
            const Json& top = *stack_.back().container;
            token = top.is_array() ? std::to_string(top.size())
                                   : escape_token(scratch_[stack_.size() - 1].items[member_].first);
        }
        const bool object = container.is_object();
        Json* where = place(std::move(container));
        stack_.push_back(Open{where, std::move(token)});
        if (scratch_.size() < stack_.size()) scratch_.resize(stack_.size());
        if (object) scratch_[stack_.size() - 1].clear();
        return true;
    }

    bool close() {
        Json& closing = *stack_.back().container;
        if (closing.is_object()) {
            Members& members = scratch_[stack_.size() - 1];
            auto& object = closing.get_ref<Json::object_t&>();
            object.reserve(members.items.size());
            for (auto& [name, value] : members.items) object.emplace_back(std::move(name), std::move(value));
            members.clear();
        }
        stack_.pop_back();
        return true;
    }
};

// A member name as shown in an error: a JSON string literal (so control
// characters stay escaped and the message keeps to one line), cut short when
// long.
std::string shown_name(std::string_view name) {
    constexpr std::size_t longest = 64;
    if (name.size() <= longest) return Json(std::string(name)).dump();
    std::size_t cut = longest;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return Json(std::string(name.substr(0, cut)) + "...").dump();
}

}  // namespace

Result<Read> parse_tracked(std::string_view text) {
    // A byte order mark is not white space; nlohmann would skip it silently.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("The JSON text is not valid at byte 0: it starts with a byte order mark.");
    // nlohmann's lexer takes a NUL byte for the end of the input, which would
    // let anything after it pass. A raw NUL is never valid JSON (control
    // characters in strings must be escaped).
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return fail("The JSON text is not valid at byte " + std::to_string(nul) + ": it contains a NUL byte.");
    Builder builder;
    bool ok = false;
    try {
        ok = Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true,
                             /*ignore_comments=*/false);
    } catch (const std::exception& ex) {
        return fail("The JSON text is not valid: " + reason_of(ex.what()) + ".");
    }
    if (!ok) {
        if (builder.error.empty()) return fail("The JSON text is not valid.");
        return fail(std::move(builder.error));
    }
    return Read{std::move(builder.root), std::move(builder.repeated)};
}

std::vector<std::string> repeated_within(std::span<const std::string> repeated, std::string_view pointer) {
    std::vector<std::string> inside;
    for (const auto& where : repeated)
        if (where.size() > pointer.size() && where.starts_with(pointer) && where[pointer.size()] == '/')
            inside.push_back(where.substr(pointer.size()));
    return inside;
}

Result<Json> parse_value(std::string_view text) {
    auto read = parse_tracked(text);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::move(read->value);
}

Result<Json> parse_line(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return parse_value(line);
}

Status check_record(const Read& read, std::string_view pointer, const RecordRule& rule) {
    const Json* object = &read.value;
    if (!pointer.empty()) {
        try {
            object = &read.value.at(Json::json_pointer(std::string(pointer)));
        } catch (const std::exception&) {
            return fail("The record is missing.");
        }
    }
    return check_record(read, pointer, *object, rule);
}

Status check_record(const Read& read, std::string_view pointer, const Json& value, const RecordRule& rule) {
    const Json* object = &value;
    if (!object->is_object()) return fail("The record is not a JSON object.");
    auto declared = [&](std::string_view name) {
        return std::find(rule.declared.begin(), rule.declared.end(), name) != rule.declared.end();
    };
    const std::string prefix = std::string(pointer) + "/";
    for (const auto& where : read.repeated) {
        if (!where.starts_with(prefix)) continue;
        std::string_view rest = std::string_view(where).substr(prefix.size());
        if (rest.find('/') != std::string_view::npos) continue;  // deeper down: not this record's member
        std::string name = unescape_token(rest);
        if (declared(name) || rule.undeclared == Undeclared::refuse)
            return fail("The member " + shown_name(name) + " occurs more than once.");
    }
    if (rule.undeclared == Undeclared::refuse) {
        for (const auto& [name, value] : object->items())
            if (!declared(name)) return fail("The member " + shown_name(name) + " is not allowed here.");
    }
    return ok();
}

Result<Json> parse_record(std::string_view text, const RecordRule& rule) {
    auto read = parse_tracked(text);
    if (!read) return std::unexpected(std::move(read.error()));
    if (auto checked = check_record(*read, "", rule); !checked) return std::unexpected(std::move(checked.error()));
    return std::move(read->value);
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) { ++p; continue; }
        int extra;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
        else return false;
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
        if (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
        p += extra + 1;
    }
    return true;
}

std::optional<std::string> readable_text(const std::exception& error) {
    if (dynamic_cast<const nlohmann::json::exception*>(&error) != nullptr) return std::nullopt;
    return std::string(error.what());
}

std::string failure_sentence(std::string_view what, const std::exception& error) {
    auto text = readable_text(error);
    if (!text) return std::string(what) + " failed.";
    return std::string(what) + " failed: " + *text;
}

}  // namespace wynd::base::json
