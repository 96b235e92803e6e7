#include "interface/acknowledgements/shown.hpp"

namespace wynd::acknowledgements {

std::atomic<bool> SHOWN{false};

}  // namespace wynd::acknowledgements
