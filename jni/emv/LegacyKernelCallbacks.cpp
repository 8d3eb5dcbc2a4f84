#include "common/HalLog.h"
#include "emv/KernelJavaCalls.h"
#include "emv/LegacyKernelBridge.h"

namespace legacy {

namespace {
constexpr jint kJniVersion16 = 0x10006;
}

// Card events come on the kernel's contact and contactless threads, never Java threads: attach for
// the call, detach after.
void bridge_card_event_callback(int event) {
  JNIEnv* env = nullptr;
  if (!kernel_bridge::attachKernelThread(g_jvm2, &env, "cardEventOccured")) return;
  hal_sys_info("+cardEventOccured()");
  kernel_bridge::callCardEventOccured(env, g_cls.load(), event);
  hal_sys_info("-cardEventOccured()");
  g_jvm2->DetachCurrentThread();
}

// A thread that is a Java thread already is used as it is and left attached.
void bridge_process_callback(const uint8_t* statusInfo) {
  JNIEnv* env = nullptr;
  bool attached = false;
  if (g_jvm2 == nullptr ||
      g_jvm2->GetEnv(reinterpret_cast<void**>(&env), kJniVersion16) != JNI_OK) {
    if (!kernel_bridge::attachKernelThread(g_jvm2, &env, "emvProcessCallback")) return;
    hal_sys_info("+emvProcessCallback()");
    attached = true;
  }
  kernel_bridge::callEmvProcessCallback(env, g_cls.load(), statusInfo);
  if (attached) {
    hal_sys_info("-emvProcessCallback()");
    g_jvm2->DetachCurrentThread();
  }
}

}  // namespace legacy
