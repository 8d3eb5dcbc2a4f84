#pragma once

#include "emv/EmvKernelBinding.h"

#include <jni.h>

#include <atomic>

#define KERNEL_BRIDGE_EXPORT __attribute__((visibility("default")))

// State of the newer kernel bridge, written only by the load and exit natives.
extern "C" {
KERNEL_BRIDGE_EXPORT extern EmvKernelBinding* g_emv_kernel_instance;
KERNEL_BRIDGE_EXPORT extern const char* g_pJNIREG_CLASS;
}
extern JavaVM* g_jvm2;
extern std::atomic<jclass> g_cls;

// The callbacks handed to the kernel; they run on the kernel's worker threads.
void bridge_card_event_callback(int event);
void bridge_process_callback(const uint8_t* statusInfo);
