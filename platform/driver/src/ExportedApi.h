#pragma once

// Every function the stand-in libraries offer, declared with default visibility so that their
// definitions are exported while the rest of the stand-in stays hidden.

#include <memory>
#include <string>
#include <vector>

#include "vcard/Card.h"  // the card library's own names keep its visibility

#pragma GCC visibility push(default)
#include "card/TerminalDriver.h"
#include "tolvexan_driver_ext.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"
#pragma GCC visibility pop
