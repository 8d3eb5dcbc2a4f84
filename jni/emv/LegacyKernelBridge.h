#pragma once

#include "emv/LegacyKernelBinding.h"

#include <jni.h>

#include <atomic>

#define KERNEL_BRIDGE_EXPORT __attribute__((visibility("default")))

// State of the older kernel bridge, written only by the load and exit natives.
namespace legacy {

extern "C" {
KERNEL_BRIDGE_EXPORT extern EmvKernelBinding* g_emv_kernel_instance;
KERNEL_BRIDGE_EXPORT extern const char* g_pJNIREG_CLASS;           // the primary Java class
KERNEL_BRIDGE_EXPORT extern const char* g_pJNIREG_CLASS_INTERNAL;  // its fallback
// Where the load opens the kernel: the terminal's fixed path.
KERNEL_BRIDGE_EXPORT extern const char* g_pLIB;
}
extern JavaVM* g_jvm2;
extern std::atomic<jclass> g_cls;  // the class of the two callbacks, the primary one when it exists

// The callbacks handed to the kernel; they run on the kernel's worker threads.
void bridge_card_event_callback(int event);
void bridge_process_callback(const uint8_t* statusInfo);

}  // namespace legacy
