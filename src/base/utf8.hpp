#pragma once
// Code points out of UTF-8 text, one at a time, and the one Unicode property
// the system asks of them. Ill-formed sequences (overlong forms, surrogates,
// code points past U+10FFFF, stray or missing continuation bytes) decode as
// -1, so a caller sees them and decides; they are never replaced silently.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wynd::base {

// The code point that starts at `at`, moving `at` past it; -1 for an
// ill-formed sequence, with `at` moved past its first byte. `at` must be
// before the end of `text`.
std::int32_t next_code_point(std::string_view text, std::size_t& at);

// The code point that ends at `at`, moving `at` back to its start, never
// before `begin`; -1 when the bytes before `at` do not end in a well-formed
// sequence, with `at` moved back one byte. `at` must be after `begin`.
std::int32_t previous_code_point(std::string_view text, std::size_t begin, std::size_t& at);

// Unicode's White_Space property: the tab to carriage-return controls, the
// space, NEL, the no-break spaces, Ogham's space mark, the typographic spaces
// and separators, and the ideographic space. The set has been stable for many
// Unicode versions.
bool is_white_space(std::int32_t code_point);

// `bytes` as UTF-8 with each ill-formed sequence (its maximal valid prefix,
// or one byte) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Latin-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace wynd::base
