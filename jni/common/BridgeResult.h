#pragma once

// Result codes of the older device bridges (the newer bridges return -1 instead).
enum BridgeResult {
  BRIDGE_ERR_LOAD_LIBRARY = -251,   // outside library failed to open, or callback class/method missing
  BRIDGE_ERR_NULL_ARGUMENT = -252,  // a required array argument is null
  BRIDGE_ERR_NO_SYMBOL = -253,      // a required outside function is missing, or not bound
  BRIDGE_ERR_ALREADY_OPEN = -254,   // open while the driver table exists
  BRIDGE_ERR_NOT_OPENED = -255,     // any other native while no driver table exists
};
