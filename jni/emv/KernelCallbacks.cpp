#include "common/HalLog.h"
#include "emv/KernelBridge.h"
#include "emv/KernelJavaCalls.h"

namespace {

// Kernel threads are never Java threads: each callback attaches for the call and detaches after,
// which also frees the local references it made.
void bridge_detach_thread() {
  if (g_jvm2->DetachCurrentThread() != JNI_OK) {
    hal_sys_error("DetachCurrentThread() failed");
  } else {
    hal_sys_error("DetachCurrentThread() OK");
  }
}

}  // namespace

void bridge_card_event_callback(int event) {
  JNIEnv* env = nullptr;
  if (!kernel_bridge::attachKernelThread(g_jvm2, &env, "cardEventOccured")) return;
  kernel_bridge::callCardEventOccured(env, g_cls.load(), event);
  bridge_detach_thread();
}

void bridge_process_callback(const uint8_t* statusInfo) {
  JNIEnv* env = nullptr;
  if (!kernel_bridge::attachKernelThread(g_jvm2, &env, "emvProcessCallback")) return;
  kernel_bridge::callEmvProcessCallback(env, g_cls.load(), statusInfo);
  bridge_detach_thread();
}
