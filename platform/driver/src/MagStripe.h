#pragma once

#include "DriverState.h"

namespace tvx {

// With the state mutex held: a swipe with the given tracks; see tvx_sim_msr_swipe for the result.
int swipeCard(DriverState& state, std::array<MsrTrack, 3> tracks);

}  // namespace tvx
