#pragma once

#include <string>

namespace tvx {

// A refused control request: remembers why for tvx_sim_last_error() and returns -1.
int refuseControl(std::string why);
// An accepted control request: clears the last refusal.
void acceptControl();

}  // namespace tvx
