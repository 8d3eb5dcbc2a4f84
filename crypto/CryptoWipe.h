#pragma once

#include <cstddef>
#include <cstring>

// Clears memory that held key material or plaintext. The empty asm with a memory clobber keeps the
// compiler from dropping the memset as a dead store.
inline void crypto_wipe(void* p, size_t n) {
  if (p == nullptr || n == 0) return;
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}
