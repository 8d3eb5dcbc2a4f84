// The natives of com/tolvexan/zirarezev/activity/FuncActivity: the load, the natives only the newer
// bridge has, and the table. Each pins its arrays, checks every length Java gives against the real
// array, forwards to one bound kernel function and returns its result unchanged; the natives both
// generations share are in emv/KernelForwarders.h.

#include "common/HalLog.h"
#include "common/JniPin.h"
#include "common/Registration.h"
#include "emv/KernelBridge.h"
#include "emv/KernelForwarders.h"
#include "emv/KernelJavaCalls.h"

#include <dlfcn.h>

#include <vector>

using jni_scaffold::ByteArrayPin;
using kernel_bridge::kFailure;

EmvKernelBinding* g_emv_kernel_instance = nullptr;
const char* g_pJNIREG_CLASS = "com/tolvexan/zirarezev/activity/FuncActivity";
JavaVM* g_jvm2 = nullptr;
std::atomic<jclass> g_cls{nullptr};

namespace {

// Fits the shared forwarders to this bridge: it tells the template which binding record to use,
// how to fill it and which callbacks to give the kernel.
struct NewerKernel {
  using Binding = EmvKernelBinding;
  // Returns a reference to the pointer itself, so the template can set or clear the global as well
  // as read it.
  static Binding*& instance() { return g_emv_kernel_instance; }
  static bool bind(Binding& binding, void* library) { return bindKernelFunctions(binding, library); }
  static KernelCallback_Stru callbacks() {
    return {bridge_card_event_callback, bridge_process_callback};
  }
};

using Forward = kernel_bridge::KernelForwarders<NewerKernel>;

EmvKernelBinding* kernel() { return g_emv_kernel_instance; }

void recordJavaSide(JNIEnv* env) {
  JavaVM* vm = nullptr;
  env->GetJavaVM(&vm);
  if (g_jvm2 != vm) g_jvm2 = vm;  // the same VM on every later load: no store under the callbacks
  kernel_bridge::keepCallbackClass(env, env->FindClass(g_pJNIREG_CLASS), g_cls);
}

// A result other than 0 from openKernel goes straight back to Java. The Java side is recorded only
// after success, so a failed load leaves g_jvm2 and g_cls as they were.
jbyte native_load(JNIEnv* env, jclass, jbyteArray pathArray, jint length) {
  if (pathArray == nullptr || length < 0) return kFailure;
  std::vector<char> path;
  {
    ByteArrayPin pin(env, pathArray);
    if (!pin.ok()) return kFailure;
    // The smaller length wins: length 100 with a 40-byte array copies 40 bytes, length 10 copies
    // 10.
    jint n = length < pin.length() ? length : pin.length();
    // Copied so that the path outlives the pin, whose block ends before the library is opened.
    path.assign(pin.data(), pin.data() + n);
  }
  // A Java byte array carries no terminator, and the log line below reads a C string.
  path.push_back('\0');
  hal_sys_error("Kernalpath:%s\n", path.data());
  hal_sys_error("g_pJNIREG_CLASS:%s\n", g_pJNIREG_CLASS);

  jbyte opened = Forward::openKernel(path.data());
  if (opened != 0) return opened;
  recordJavaSide(env);
  return 0;
}

// Without a kernel, or without this function in it, Java gets 0 here and not kFailure.
jint native_open_reader(JNIEnv*, jclass, jint reader) {
  if (kernel() == nullptr || kernel()->open_reader == nullptr) {
    hal_sys_error("jni invoke g_emv_kernel_instance->open_reader null\n");
    return 0;
  }
  return kernel()->open_reader(reader);
}

jint native_poweron_card(JNIEnv*, jclass) {
  // Only the record is tested, so the binding must have filled this slot.
  return kernel() ? kernel()->poweron_card() : kFailure;
}

void native_set_contactless_detach_enable(JNIEnv*, jclass, jint value) {
  if (kernel() != nullptr) kernel()->set_contactless_detach_enable(value);
}

jint native_emv_terminal_param_set_tlv(JNIEnv* env, jclass, jbyteArray tlv, jint length) {
  // The slot is read only when a kernel is bound; otherwise withData receives a null function. The
  // length check is left to withData too.
  return Forward::withData(env, tlv, length, kernel() ? kernel()->emv_terminal_param_set_tlv : nullptr);
}

jint native_emv_log_file_clear(JNIEnv*, jclass) {
  return kernel() ? kernel()->emv_log_file_clear() : kFailure;
}

jint native_emv_set_kernel_attr(JNIEnv* env, jclass, jbyteArray data, jint length) {
  return Forward::withData(env, data, length, kernel() ? kernel()->emv_set_kernel_attr : nullptr);
}

jint native_emv_set_currency_symbol(JNIEnv* env, jclass, jbyteArray data, jint length) {
  return Forward::withData(env, data, length, kernel() ? kernel()->emv_set_currency_symbol : nullptr);
}

void native_emv_set_anti_shake(JNIEnv*, jclass, jint value) {
  // This slot may be empty even in a loaded kernel, hence the second test; the call then does
  // nothing.
  if (kernel() != nullptr && kernel()->emv_set_anti_shake != nullptr) {
    kernel()->emv_set_anti_shake(value);
  }
}

void native_emv_anti_shake_finish(JNIEnv*, jclass, jint value) {
  if (kernel() != nullptr && kernel()->emv_anti_shake_finish != nullptr) {
    kernel()->emv_anti_shake_finish(value);
  }
}

// Some versions of jni.h declare the text fields as non-const char*, hence the casts. The cast to
// void* drops the function's type, so nothing checks its parameters against the signature string.
#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}

const JNINativeMethod kMethods[] = {
    NATIVE("loadEMVKernel", "([BI)B", native_load),
    NATIVE("exitEMVKernel", "()B", Forward::native_close),
    NATIVE("open_reader", "(I)I", native_open_reader),
    NATIVE("close_reader", "(I)V", Forward::native_close_reader),
    NATIVE("poweron_card", "()I", native_poweron_card),
    NATIVE("open_reader_ex", "(II)I", Forward::native_open_reader_ex),
    NATIVE("get_card_type", "()I", Forward::native_get_card_type),
    NATIVE("get_card_atr", "([B)I", Forward::native_get_card_atr),
    NATIVE("transmit_card", "([BI[BI)I", Forward::native_transmit_card),
    NATIVE("set_contactless_detach_enable", "(I)V", native_set_contactless_detach_enable),
    NATIVE("emv_kernel_initialize", "()V", Forward::native_emv_kernel_initialize),
    NATIVE("emv_is_tag_present", "(I)I", Forward::native_emv_is_tag_present),
    NATIVE("emv_get_tag_data", "(I[BI)I", Forward::native_emv_get_tag_data),
    NATIVE("emv_get_tag_list_data", "([II[BI)I", Forward::native_emv_get_tag_list_data),
    NATIVE("emv_set_tag_data", "(I[BI)I", Forward::native_emv_set_tag_data),
    NATIVE("emv_preprocess_qpboc", "()I", Forward::native_emv_preprocess_qpboc),
    NATIVE("emv_trans_initialize", "()V", Forward::native_emv_trans_initialize),
    NATIVE("emv_get_version_string", "([BI)I", Forward::native_emv_get_version_string),
    NATIVE("emv_set_trans_amount", "([B)I", Forward::native_emv_set_trans_amount),
    NATIVE("emv_set_other_amount", "([B)I", Forward::native_emv_set_other_amount),
    NATIVE("emv_set_trans_type", "(B)I", Forward::native_emv_set_trans_type),
    NATIVE("emv_set_kernel_type", "(B)I", Forward::native_emv_set_kernel_type),
    NATIVE("emv_process_next", "()I", Forward::native_emv_process_next),
    NATIVE("emv_is_need_advice", "()I", Forward::native_emv_is_need_advice),
    NATIVE("emv_is_need_signature", "()I", Forward::native_emv_is_need_signature),
    NATIVE("emv_set_force_online", "(I)I", Forward::native_emv_set_force_online),
    NATIVE("emv_get_card_record", "([BI)I", Forward::native_emv_get_card_record),
    NATIVE("emv_get_candidate_list", "([BI)I", Forward::native_emv_get_candidate_list),
    NATIVE("emv_set_candidate_list_result", "(I)I", Forward::native_emv_set_candidate_list_result),
    NATIVE("emv_set_id_check_result", "(I)I", Forward::native_emv_set_id_check_result),
    NATIVE("emv_set_online_pin_entered", "(I)I", Forward::native_emv_set_online_pin_entered),
    NATIVE("emv_set_pin_bypass_confirmed", "(I)I", Forward::native_emv_set_pin_bypass_confirmed),
    NATIVE("emv_set_online_result", "(I[B[BI)I", Forward::native_emv_set_online_result),
    NATIVE("emv_aidparam_clear", "()I", Forward::native_emv_aidparam_clear),
    NATIVE("emv_aidparam_add", "([BI)I", Forward::native_emv_aidparam_add),
    NATIVE("emv_capkparam_clear", "()I", Forward::native_emv_capkparam_clear),
    NATIVE("emv_capkparam_add", "([BI)I", Forward::native_emv_capkparam_add),
    NATIVE("emv_terminal_param_set_tlv", "([BI)I", native_emv_terminal_param_set_tlv),
    NATIVE("emv_exception_file_clear", "()I", Forward::native_emv_exception_file_clear),
    NATIVE("emv_exception_file_add", "([B)I", Forward::native_emv_exception_file_add),
    NATIVE("emv_revoked_cert_clear", "()I", Forward::native_emv_revoked_cert_clear),
    NATIVE("emv_revoked_cert_add", "([B)I", Forward::native_emv_revoked_cert_add),
    NATIVE("emv_log_file_clear", "()I", native_emv_log_file_clear),
    NATIVE("emv_set_kernel_attr", "([BI)I", native_emv_set_kernel_attr),
    NATIVE("emv_set_currency_symbol", "([BI)I", native_emv_set_currency_symbol),
    NATIVE("emv_set_anti_shake", "(I)V", native_emv_set_anti_shake),
    NATIVE("emv_anti_shake_finish", "(I)V", native_emv_anti_shake_finish),
};

#undef NATIVE

static_assert(sizeof(kMethods) / sizeof(kMethods[0]) == 47, "the class declares 47 natives");

}  // namespace

extern "C" {

KERNEL_BRIDGE_EXPORT const char* chip_kernel_get_class_name() { return g_pJNIREG_CLASS; }

// The table is static, so the pointer stays valid while the library is loaded; count must not be
// null.
KERNEL_BRIDGE_EXPORT const JNINativeMethod* chip_kernel_get_methods(int* count) {
  *count = static_cast<int>(sizeof(kMethods) / sizeof(kMethods[0]));
  return kMethods;
}

// Runs when the VM loads this library and only registers the natives; the kernel is opened later,
// by loadEMVKernel.
KERNEL_BRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  int count = 0;
  const JNINativeMethod* methods = chip_kernel_get_methods(&count);
  return jni_scaffold::onLoadNewer(vm, "msr JNI_OnLoad(), failed in GetEnv()",
                                   chip_kernel_get_class_name(), methods, count);
}

}  // extern "C"
