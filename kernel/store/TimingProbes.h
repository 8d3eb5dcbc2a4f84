#pragma once

// Timing probes: 32 timers over the processor clock of kernelEnvironment(), each with its last start
// and its accumulated total. Ids in use: 0 (contactless detection to the end of the card read or the
// cryptogram) and 2 (the anti-shake wait). An id outside 0 to 31 does nothing.

void timer_reset_all();

// Logs "time start begin id:[%d]" and records the start.
void timer_start(int id);

// Adds the time since the start to the total and logs "time elapsed id:[%d],[%ld,total:%ld] us".
void timer_stop(int id);
