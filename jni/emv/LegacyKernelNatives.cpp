// The natives of the older EMVKernelInterface classes: the load from the kernel's fixed path, the
// natives only the older bridge has, the table and its registration on the first class that
// exists. The natives both generations share are in emv/KernelForwarders.h.

#include "common/HalLog.h"
#include "common/Registration.h"
#include "emv/KernelForwarders.h"
#include "emv/KernelJavaCalls.h"
#include "emv/LegacyKernelBridge.h"

namespace legacy {

EmvKernelBinding* g_emv_kernel_instance = nullptr;
const char* g_pJNIREG_CLASS = "com/brimsart/jniinterface/EMVKernelInterface";
const char* g_pJNIREG_CLASS_INTERNAL = "com/tolvexan/internal/jniinterface/EMVKernelInterface";
const char* g_pLIB = "/data/brimsartsdk/libs/libBrimsartSDK_ChipKernel.so";
JavaVM* g_jvm2 = nullptr;
std::atomic<jclass> g_cls{nullptr};

namespace {

using kernel_bridge::kFailure;

// The fixed-layout terminal-parameter record the kernel reads whole: bytes 0 to 52.
constexpr jint kTerminalRecordSize = 53;

// Adapter that ties the shared forwarders to the older binding record. It has only static members,
// so the template uses the type itself and needs no object.
struct OlderKernel {
  using Binding = EmvKernelBinding;
  // The reference lets the template replace the global pointer, not just follow it.
  static Binding*& instance() { return g_emv_kernel_instance; }
  static bool bind(Binding& binding, void* library) { return bindKernelFunctions(binding, library); }
  // Filled by position: the card event callback first, the process callback second.
  static KernelCallback_Stru callbacks() {
    return {bridge_card_event_callback, bridge_process_callback};
  }
};

using Forward = kernel_bridge::KernelForwarders<OlderKernel>;

EmvKernelBinding* kernel() { return g_emv_kernel_instance; }

// The callback class: the primary one, else the fallback; the earlier reference is replaced.
void recordJavaSide(JNIEnv* env) {
  JavaVM* vm = nullptr;
  env->GetJavaVM(&vm);
  if (g_jvm2 != vm) g_jvm2 = vm;  // the same VM on every later load: no store under the callbacks
  jclass cls = env->FindClass(g_pJNIREG_CLASS);
  if (cls == nullptr) {
    env->ExceptionClear();
    hal_sys_error("Find class [%s] failed .....", g_pJNIREG_CLASS);
    cls = env->FindClass(g_pJNIREG_CLASS_INTERNAL);
  }
  kernel_bridge::keepCallbackClass(env, cls, g_cls);
}

// loadEMVKernel: 0 loaded (or loaded already), -2 the library does not open, -1 a required
// function is missing (nothing stays bound or open).
jbyte native_load(JNIEnv* env, jclass) {
  // A call with the kernel already loaded also gives 0, so it goes on to refresh g_jvm2 and g_cls.
  jbyte opened = Forward::openKernel(g_pLIB);
  if (opened != 0) return opened;
  recordJavaSide(env);
  return 0;
}

// Testing the record is enough here: open_reader is a required name, so a bound kernel has it.
// Java gets 0, not kFailure, when no kernel is loaded.
jint native_open_reader(JNIEnv*, jclass, jint reader) {
  if (kernel() == nullptr) {
    hal_sys_info("jni invoke g_emv_kernel_instance->open_reader null\n");
    return 0;
  }
  return kernel()->open_reader(reader);
}

// Slot 18 is optional, so both the record and the slot are tested. Java gets the same kFailure for
// no kernel and for a kernel without this function.
jint native_emv_get_kernel_type(JNIEnv*, jclass) {
  if (kernel() == nullptr || kernel()->emv_get_kernel_type == nullptr) return kFailure;
  return kernel()->emv_get_kernel_type();
}

// The kernel takes the record without a length and reads all of it: a shorter array is refused.
jint native_emv_terminal_param_set(JNIEnv* env, jclass, jbyteArray record) {
  // With a size of 53, an array of 52 bytes is refused, since the kernel would read index 52 past
  // its end. The slot is a required one, so a null function here means that no kernel is loaded.
  return Forward::withRecord(env, record, kTerminalRecordSize,
                             kernel() ? kernel()->emv_terminal_param_set : nullptr);
}

// Slot 39 is optional: an older kernel can load without it, and only this call then fails.
jint native_emv_reload_upcash_balance(JNIEnv*, jclass) {
  if (kernel() == nullptr || kernel()->emv_reload_upcash_balance == nullptr) return kFailure;
  return kernel()->emv_reload_upcash_balance();
}

// Slot 40 is optional as well; without it the value is dropped and kFailure returned.
jint native_emv_set_fastest_qpboc_process(JNIEnv*, jclass, jint value) {
  if (kernel() == nullptr || kernel()->emv_set_fastest_qpboc_process == nullptr) return kFailure;
  return kernel()->emv_set_fastest_qpboc_process(value);
}

// Turns one row into a JNINativeMethod. The function's type is lost in the cast, so a wrong
// signature string compiles and shows only at run time.
#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}

// One table serves both class names, so each class must declare these methods with the same
// signatures. loadEMVKernel takes no arguments because the path is fixed, and
// emv_terminal_param_set takes no length because the record size is fixed.
const JNINativeMethod kMethods[] = {
    NATIVE("loadEMVKernel", "()B", native_load),
    NATIVE("exitEMVKernel", "()B", Forward::native_close),
    NATIVE("open_reader", "(I)I", native_open_reader),
    NATIVE("open_reader_ex", "(II)I", Forward::native_open_reader_ex),
    NATIVE("close_reader", "(I)V", Forward::native_close_reader),
    NATIVE("get_card_type", "()I", Forward::native_get_card_type),
    NATIVE("get_card_atr", "([B)I", Forward::native_get_card_atr),
    NATIVE("transmit_card", "([BI[BI)I", Forward::native_transmit_card),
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
    NATIVE("emv_get_kernel_type", "()I", native_emv_get_kernel_type),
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
    NATIVE("emv_terminal_param_set", "([B)I", native_emv_terminal_param_set),
    NATIVE("emv_exception_file_clear", "()I", Forward::native_emv_exception_file_clear),
    NATIVE("emv_exception_file_add", "([B)I", Forward::native_emv_exception_file_add),
    NATIVE("emv_revoked_cert_clear", "()I", Forward::native_emv_revoked_cert_clear),
    NATIVE("emv_revoked_cert_add", "([B)I", Forward::native_emv_revoked_cert_add),
    NATIVE("emv_reload_upcash_balance", "()I", native_emv_reload_upcash_balance),
    NATIVE("emv_set_fastest_qpboc_process", "(I)I", native_emv_set_fastest_qpboc_process),
};

#undef NATIVE

constexpr int kMethodCount = static_cast<int>(sizeof(kMethods) / sizeof(kMethods[0]));
// A native added to or removed from the table needs the same change in the Java classes and in
// this number.
static_assert(kMethodCount == 43, "the classes declare 43 natives");

}  // namespace

}  // namespace legacy

extern "C" {

KERNEL_BRIDGE_EXPORT const char* get_class_name() { return legacy::g_pJNIREG_CLASS; }

KERNEL_BRIDGE_EXPORT const char* get_internal_class_name() {
  return legacy::g_pJNIREG_CLASS_INTERNAL;
}

// Hands out the static table itself, not a copy, so callers must not free it; count is written
// without a null test.
KERNEL_BRIDGE_EXPORT const JNINativeMethod* chip_kernel_get_methods(int* count) {
  *count = legacy::kMethodCount;
  return legacy::kMethods;
}

// A class whose registration fails moves the search on to the next name.
KERNEL_BRIDGE_EXPORT int register_class_natives(JNIEnv* env, const char* className,
                                                const JNINativeMethod* methods, int count) {
  return jni_scaffold::registerClassNatives(env, className, methods, count,
                                            jni_scaffold::RegisterForm::Registered);
}

KERNEL_BRIDGE_EXPORT int register_module_natives(JNIEnv* env) {
  int count = 0;
  const JNINativeMethod* methods = chip_kernel_get_methods(&count);
  // The primary class comes first, the same order as in recordJavaSide. If the two orders differed
  // and both classes existed, the natives would be registered on one class and the callbacks sent
  // to the other.
  const jni_scaffold::ClassTable classes[] = {
      {get_class_name(), methods, count},
      {get_internal_class_name(), methods, count},
  };
  // The 2 is the number of entries in classes and must change with it.
  return jni_scaffold::registerModuleNatives(env, classes, 2, jni_scaffold::RegisterForm::Registered);
}

// Only registration happens at library load. It is passed as a function, so that onLoadOlder can
// run it with the environment it obtains; the kernel stays closed until loadEMVKernel.
KERNEL_BRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  return jni_scaffold::onLoadOlder(vm, "msr JNI_OnLoad(), failed in GetEnv()",
                                   "jni/emv/jni_register", 53, register_module_natives);
}

}  // extern "C"
