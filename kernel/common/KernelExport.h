#pragma once

// Marks a function, variable or class as part of libChipKernel's exported interface.
// Everything else stays hidden (the build sets hidden visibility by default).
#define CHIPKERNEL_EXPORT __attribute__((visibility("default")))
