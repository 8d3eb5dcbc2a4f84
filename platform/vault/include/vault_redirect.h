#pragma once

// Test preload for host runs of the secure-module bridge: the bridge opens the wrapper library by
// its fixed terminal path, which does not exist on a host. Preloaded (LD_PRELOAD), this library
// hands dlopen calls for exactly that path a stand-in library instead; every other dlopen passes
// through unchanged. Never part of a product build.

#ifdef __cplusplus
extern "C" {
#endif

// The library that dlopen of the terminal path opens from now on; null restores the default, the
// libvaultcore.so beside this library. 0, or -1 for a path that is too long.
int vault_redirect_set(const char* path);

#ifdef __cplusplus
}
#endif
