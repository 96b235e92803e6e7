#pragma once
// The generated side of the asset table (written by tools/embed_assets at
// build time). Only src/context/assets uses it.

#include <span>
#include <string_view>

#include "context/assets/asset.hpp"

namespace wynd::assets::generated {

// Sorted by path, with no repeated path.
std::span<const Asset> table();
std::span<const std::string_view> shared_script_hashes();

}  // namespace wynd::assets::generated
