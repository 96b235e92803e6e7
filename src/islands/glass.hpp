#pragma once
// Whether islands get native glass behind them.
namespace wynd::islands::glass {

// Fixed once per process: off when WYND_NATIVE_GLASS is exactly "0".
bool enabled();

}  // namespace wynd::islands::glass
