#pragma once
// The presentation relay's managed state (see relay/relay.hpp).
#include "relay/relay.hpp"
