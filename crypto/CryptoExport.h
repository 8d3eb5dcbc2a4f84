#pragma once

// Marks a primitive as part of the exported interface of the library that carries it (libChipKernel,
// and the older PIN-pad bridge for the DES code). Everything else stays hidden: the build sets hidden
// visibility by default.
#define CRYPTO_EXPORT __attribute__((visibility("default")))
