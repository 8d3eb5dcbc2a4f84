#pragma once

// The kernel environment (paths, clocks) of the libChipKernel.so that a suite loaded with dlopen:
// the library exports no such name, so it is looked up in the library file's own symbol table and
// reached through the load address. For the suites that must put the logs in a temporary folder or
// set the time of day while driving the library only through its exports.

#include <optional>

#include "common/KernelEnvironment.h"

namespace e2e {

// The environment of the library loaded as `handle`; null (with a test failure) when the library
// file has no symbol table that names it (a stripped build).
KernelEnvironment* libraryEnvironment(void* handle);

// Swaps the loaded library's environment for the life of the object and restores it after.
class ScopedLibraryEnvironment {
 public:
  explicit ScopedLibraryEnvironment(void* handle);
  ~ScopedLibraryEnvironment();
  ScopedLibraryEnvironment(const ScopedLibraryEnvironment&) = delete;
  ScopedLibraryEnvironment& operator=(const ScopedLibraryEnvironment&) = delete;

  // Null when the environment was not found.
  KernelEnvironment* operator->() { return environment_; }
  explicit operator bool() const { return environment_ != nullptr; }

 private:
  KernelEnvironment* environment_;
  std::optional<KernelEnvironment> saved_;  // a copy: the defaults live in the library
};

}  // namespace e2e
