#pragma once
// Strict reading of JSON that comes from outside the process (pages, the
// runtime, files, sockets). Every reader here:
//   - accepts exactly one JSON value, optionally surrounded by white space
//     (space, tab, CR, LF); any other character after the value is refused;
//   - refuses nesting deeper than `max_depth` (128) arrays/objects: depth 128
//     is read, depth 129 is refused;
//   - refuses invalid UTF-8 inside strings;
//   - reports a failure as one plain sentence.
// What happens to a member name that occurs twice in one object depends on
// the reader, and each one says which rule it applies.

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace wynd::base::json {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that the readers accept.
inline constexpr std::size_t max_depth = 128;

// A free JSON value or a map: when a member name occurs twice in one object,
// the LATER value is kept (the earlier one is dropped). Applies at every level.
Result<Json> parse_value(std::string_view text);

// One line already cut at its LF: a single CR at the end (the CR of a CR LF
// ending) is dropped, then the text is read like `parse_value` (later of two
// equal keys kept). An empty line is refused (no JSON value).
Result<Json> parse_line(std::string_view line);

// A value together with the places where a member name occurred more than once.
// Each entry is the JSON pointer of the repeated member, e.g. "/url" for a
// top-level member or "/newerStore/savedBy" for a nested one. The value keeps
// the later of two equal keys. Readers of tagged or nested records use this to
// apply their own rule (see `check_record`).
struct Read {
    Json value;
    std::vector<std::string> repeated;  // JSON pointers, in order of discovery
};

// Reads like `parse_value` but also reports repeated members.
Result<Read> parse_tracked(std::string_view text);

// The repeated members inside the value at `pointer` (say "/args"), with
// their pointers made relative to that value: "/args/a/b" becomes "/a/b".
// Members elsewhere, and the member at `pointer` itself, are left out.
std::vector<std::string> repeated_within(std::span<const std::string> repeated, std::string_view pointer);

// What a record does with members it does not declare.
enum class Undeclared { ignore, refuse };

// The rule of a record: the member names it declares and what it does with
// the others.
struct RecordRule {
    std::vector<std::string> declared;
    Undeclared undeclared = Undeclared::ignore;
};

// A record: the text must hold a JSON object. A declared member that occurs
// twice is refused ("The member "x" occurs more than once."). An undeclared
// member is refused under Undeclared::refuse; under Undeclared::ignore it is
// kept in the result (later value wins if repeated) and may be read by the
// caller as a free value. Nested objects are read as free values (later key
// wins); read them with their own record rule via `check_record`.
Result<Json> parse_record(std::string_view text, const RecordRule& rule);

// Applies a record rule to an object inside an already tracked read. `pointer`
// names the object ("" for the top level, "/newerStore" for a member).
// Refuses a value that is not an object, a repeated declared member, and (with
// Undeclared::refuse) an undeclared member.
Status check_record(const Read& read, std::string_view pointer, const RecordRule& rule);
// The same for a value already at hand: `value` is the one at `pointer`. A
// reader that walks the members of a large object uses it, since looking a
// member up by name takes time in proportion to the object's size.
Status check_record(const Read& read, std::string_view pointer, const Json& value, const RecordRule& rule);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, no
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The text of an exception for a sentence a page or the runtime reads: its
// own, or nothing when it is the JSON library's ("[json.exception.…] …"),
// which is written for programmers and stays out of replies.
std::optional<std::string> readable_text(const std::exception& error);

// "{what} failed: {text}" for an exception that escaped `what`, or
// "{what} failed." when it has no readable text.
std::string failure_sentence(std::string_view what, const std::exception& error);

}  // namespace wynd::base::json
