#pragma once

#include <dlfcn.h>

#include <cstddef>

namespace jni_scaffold {

// One function of a bridge's driver table: the name it is bound by and the offset of its pointer.
struct DriverSlot {
  const char* name;
  size_t offset;
};

#define JNI_DRIVER_SLOT(Ops, fn) ::jni_scaffold::DriverSlot{#fn, offsetof(Ops, fn)}

template <typename Ops>
void*& slotOf(Ops& ops, const DriverSlot& slot) {
  return *reinterpret_cast<void**>(reinterpret_cast<char*>(&ops) + slot.offset);
}

// Looks the slot's name up in the library and stores what it finds (null when missing); returns it.
template <typename Ops>
void* bindSlot(void* library, Ops& ops, const DriverSlot& slot) {
  return slotOf(ops, slot) = dlsym(library, slot.name);
}

}  // namespace jni_scaffold
