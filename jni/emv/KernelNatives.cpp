// The natives of com/tolvexan/zirarezev/activity/FuncActivity: each pins its arrays, checks every
// length Java gives against the real array, forwards to one bound kernel function and returns its
// result unchanged.

#include "common/HalLog.h"
#include "common/JniPin.h"
#include "common/Registration.h"
#include "emv/KernelBridge.h"

#include <dlfcn.h>

#include <cstring>
#include <new>
#include <vector>

using jni_scaffold::ByteArrayPin;
using jni_scaffold::IntArrayPin;

EmvKernelBinding* g_emv_kernel_instance = nullptr;
const char* g_pJNIREG_CLASS = "com/tolvexan/zirarezev/activity/FuncActivity";
JavaVM* g_jvm2 = nullptr;
jclass g_cls = nullptr;

namespace {

constexpr jint kFailure = -1;
constexpr int kAtrBufferSize = 128;  // what the kernel's get_card_atr may write
constexpr int kExceptionEntrySize = 20;
constexpr int kRevokedEntrySize = 9;
constexpr int kResponseCodeSize = 2;

uint8_t* bytes(const ByteArrayPin& pin) { return reinterpret_cast<uint8_t*>(pin.data()); }

EmvKernelBinding* kernel() { return g_emv_kernel_instance; }

// A pinned array of at least n bytes, or nothing.
bool pinnedWith(const ByteArrayPin& pin, jint n) { return pin.holds(n); }

// Buffers the kernel reads as text end at the array's end: a NUL-terminated copy.
std::vector<uint8_t> terminatedCopy(const ByteArrayPin& pin) {
  std::vector<uint8_t> text(bytes(pin), bytes(pin) + pin.length());
  text.push_back(0);
  return text;
}

void recordJavaSide(JNIEnv* env) {
  env->GetJavaVM(&g_jvm2);
  jclass cls = env->FindClass(g_pJNIREG_CLASS);
  if (g_cls != nullptr) {
    env->DeleteGlobalRef(g_cls);
    g_cls = nullptr;
  }
  if (cls == nullptr) {
    hal_sys_error("FindClass() Error.....");
    return;
  }
  g_cls = static_cast<jclass>(env->NewGlobalRef(cls));
  env->DeleteLocalRef(cls);
}

jbyte native_load(JNIEnv* env, jclass, jbyteArray pathArray, jint length) {
  if (pathArray == nullptr || length < 0) return kFailure;
  std::vector<char> path;
  {
    ByteArrayPin pin(env, pathArray);
    if (!pin.ok()) return kFailure;
    jint n = length < pin.length() ? length : pin.length();
    path.assign(pin.data(), pin.data() + n);
  }
  path.push_back('\0');
  hal_sys_error("Kernalpath:%s\n", path.data());
  hal_sys_error("g_pJNIREG_CLASS:%s\n", g_pJNIREG_CLASS);

  if (g_emv_kernel_instance == nullptr) {
    void* library = dlopen(path.data(), RTLD_LAZY);
    if (library == nullptr) {
      const char* why = dlerror();
      hal_sys_error("can't open emv kernel: %s\n", why ? why : "");
      return -2;
    }
    auto* binding = new (std::nothrow) EmvKernelBinding{};
    if (binding == nullptr || !bindKernelFunctions(*binding, library)) {
      dlclose(library);
      delete binding;
      return kFailure;
    }
    g_emv_kernel_instance = binding;
  }
  recordJavaSide(env);
  return 0;
}

jbyte native_close(JNIEnv*, jclass) {
  EmvKernelBinding* binding = g_emv_kernel_instance;
  if (binding == nullptr) return kFailure;
  dlclose(binding->library);
  delete binding;
  g_emv_kernel_instance = nullptr;
  return 0;
}

jint native_open_reader(JNIEnv*, jclass, jint reader) {
  if (kernel() == nullptr || kernel()->open_reader == nullptr) {
    hal_sys_error("jni invoke g_emv_kernel_instance->open_reader null\n");
    return 0;
  }
  return kernel()->open_reader(reader);
}

void native_close_reader(JNIEnv*, jclass, jint reader) {
  if (kernel() != nullptr) kernel()->close_reader(reader);
}

jint native_poweron_card(JNIEnv*, jclass) {
  return kernel() ? kernel()->poweron_card() : kFailure;
}

jint native_open_reader_ex(JNIEnv*, jclass, jint reader, jint mode) {
  if (kernel() == nullptr || kernel()->open_reader_ex == nullptr) return kFailure;
  return kernel()->open_reader_ex(reader, mode);
}

jint native_get_card_type(JNIEnv*, jclass) {
  return kernel() ? kernel()->get_card_type() : kFailure;
}

// The kernel writes the whole ATR without a capacity: it writes into a buffer of the largest size
// it may write, and at most the array's length is copied out.
jint native_get_card_atr(JNIEnv* env, jclass, jbyteArray atr) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, atr);
  if (!pin.ok()) return kFailure;
  uint8_t buffer[kAtrBufferSize] = {};
  jint result = kernel()->get_card_atr(buffer);
  jint copy = result < 0 ? 0 : (result < pin.length() ? result : pin.length());
  if (copy > kAtrBufferSize) copy = kAtrBufferSize;
  std::memcpy(pin.data(), buffer, static_cast<size_t>(copy));
  return result;
}

jint native_transmit_card(JNIEnv* env, jclass, jbyteArray command, jint commandLength,
                          jbyteArray response, jint responseCapacity) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin cmd(env, command);
  ByteArrayPin rsp(env, response);
  if (!pinnedWith(cmd, commandLength) || !pinnedWith(rsp, responseCapacity)) return kFailure;
  return kernel()->transmit_card(bytes(cmd), commandLength, bytes(rsp), responseCapacity);
}

void native_set_contactless_detach_enable(JNIEnv*, jclass, jint value) {
  if (kernel() != nullptr) kernel()->set_contactless_detach_enable(value);
}

void native_emv_kernel_initialize(JNIEnv*, jclass) {
  if (kernel() == nullptr) return;
  KernelCallback_Stru callbacks{bridge_card_event_callback, bridge_process_callback};
  kernel()->emv_kernel_initialize(&callbacks);
  // From here kernel threads run code of the library: keep it mapped for the life of the process,
  // whatever exitEMVKernel does later.
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(kernel()->emv_kernel_initialize), &info) != 0 &&
      info.dli_fname != nullptr) {
    dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

jint native_emv_is_tag_present(JNIEnv*, jclass, jint tag) {
  return kernel() ? kernel()->emv_is_tag_present(tag) : kFailure;
}

jint native_emv_get_tag_data(JNIEnv* env, jclass, jint tag, jbyteArray buffer, jint capacity) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, buffer);
  if (!pinnedWith(pin, capacity)) return kFailure;
  return kernel()->emv_get_tag_data(tag, bytes(pin), capacity);
}

jint native_emv_get_tag_list_data(JNIEnv* env, jclass, jintArray tags, jint count,
                                  jbyteArray buffer, jint capacity) {
  if (kernel() == nullptr) return kFailure;
  IntArrayPin tagPin(env, tags);
  ByteArrayPin bufPin(env, buffer);
  if (!tagPin.holds(count) || !pinnedWith(bufPin, capacity)) return kFailure;
  return kernel()->emv_get_tag_list_data(reinterpret_cast<const int*>(tagPin.data()), count,
                                         bytes(bufPin), capacity);
}

jint native_emv_set_tag_data(JNIEnv* env, jclass, jint tag, jbyteArray data, jint length) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, data);
  if (!pinnedWith(pin, length)) return kFailure;
  return kernel()->emv_set_tag_data(tag, bytes(pin), length);
}

jint native_emv_preprocess_qpboc(JNIEnv*, jclass) {
  return kernel() ? kernel()->emv_preprocess_qpboc() : kFailure;
}

void native_emv_trans_initialize(JNIEnv*, jclass) {
  if (kernel() != nullptr) kernel()->emv_trans_initialize();
}

jint native_emv_get_version_string(JNIEnv* env, jclass, jbyteArray buffer, jint capacity) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, buffer);
  if (!pinnedWith(pin, capacity)) return kFailure;
  return kernel()->emv_get_version_string(bytes(pin), capacity);
}

jint native_emv_set_trans_amount(JNIEnv* env, jclass, jbyteArray text) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, text);
  if (!pin.ok()) return kFailure;
  std::vector<uint8_t> amount = terminatedCopy(pin);
  return kernel()->emv_set_trans_amount(amount.data());
}

jint native_emv_set_other_amount(JNIEnv* env, jclass, jbyteArray text) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, text);
  if (!pin.ok()) return kFailure;
  std::vector<uint8_t> amount = terminatedCopy(pin);
  return kernel()->emv_set_other_amount(amount.data());
}

jint native_emv_set_trans_type(JNIEnv*, jclass, jbyte type) {
  return kernel() ? kernel()->emv_set_trans_type(static_cast<uint8_t>(type)) : kFailure;
}

jint native_emv_set_kernel_type(JNIEnv*, jclass, jbyte type) {
  return kernel() ? kernel()->emv_set_kernel_type(static_cast<uint8_t>(type)) : kFailure;
}

jint native_emv_process_next(JNIEnv*, jclass) {
  return kernel() ? kernel()->emv_process_next() : kFailure;
}

jint native_emv_is_need_advice(JNIEnv*, jclass) {
  return kernel() ? kernel()->emv_is_need_advice() : kFailure;
}

jint native_emv_is_need_signature(JNIEnv*, jclass) {
  return kernel() ? kernel()->emv_is_need_signature() : kFailure;
}

jint native_emv_set_force_online(JNIEnv*, jclass, jint value) {
  return kernel() ? kernel()->emv_set_force_online(value) : kFailure;
}

jint native_emv_get_card_record(JNIEnv* env, jclass, jbyteArray buffer, jint capacity) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, buffer);
  if (!pinnedWith(pin, capacity)) return kFailure;
  return kernel()->emv_get_card_record(bytes(pin), capacity);
}

jint native_emv_get_candidate_list(JNIEnv* env, jclass, jbyteArray buffer, jint capacity) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, buffer);
  if (!pinnedWith(pin, capacity)) return kFailure;
  return kernel()->emv_get_candidate_list(bytes(pin), capacity);
}

jint native_emv_set_candidate_list_result(JNIEnv*, jclass, jint index) {
  return kernel() ? kernel()->emv_set_candidate_list_result(index) : kFailure;
}

jint native_emv_set_id_check_result(JNIEnv*, jclass, jint value) {
  return kernel() ? kernel()->emv_set_id_check_result(value) : kFailure;
}

jint native_emv_set_online_pin_entered(JNIEnv*, jclass, jint value) {
  return kernel() ? kernel()->emv_set_online_pin_entered(value) : kFailure;
}

jint native_emv_set_pin_bypass_confirmed(JNIEnv*, jclass, jint value) {
  return kernel() ? kernel()->emv_set_pin_bypass_confirmed(value) : kFailure;
}

jint native_emv_set_online_result(JNIEnv* env, jclass, jint result, jbyteArray responseCode,
                                  jbyteArray issuerData, jint length) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin code(env, responseCode);
  if (!pinnedWith(code, kResponseCodeSize)) return kFailure;
  if (issuerData == nullptr || length == 0) {
    return kernel()->emv_set_online_result(result, bytes(code), nullptr, 0);
  }
  ByteArrayPin data(env, issuerData);  // released before the response code, as declared after it
  if (!pinnedWith(data, length)) return kFailure;
  return kernel()->emv_set_online_result(result, bytes(code), bytes(data), length);
}

jint native_emv_aidparam_clear(JNIEnv*, jclass) {
  return kernel() ? kernel()->emv_aidparam_clear() : kFailure;
}

jint native_emv_aidparam_add(JNIEnv* env, jclass, jbyteArray tlv, jint length) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, tlv);
  if (!pinnedWith(pin, length)) return kFailure;
  return kernel()->emv_aidparam_add(bytes(pin), length);
}

jint native_emv_capkparam_clear(JNIEnv*, jclass) {
  return kernel() ? kernel()->emv_capkparam_clear() : kFailure;
}

jint native_emv_capkparam_add(JNIEnv* env, jclass, jbyteArray tlv, jint length) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, tlv);
  if (!pinnedWith(pin, length)) return kFailure;
  return kernel()->emv_capkparam_add(bytes(pin), length);
}

jint native_emv_terminal_param_set_tlv(JNIEnv* env, jclass, jbyteArray tlv, jint length) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, tlv);
  if (!pinnedWith(pin, length)) return kFailure;
  return kernel()->emv_terminal_param_set_tlv(bytes(pin), length);
}

jint native_emv_exception_file_clear(JNIEnv*, jclass) {
  return kernel() ? kernel()->emv_exception_file_clear() : kFailure;
}

jint native_emv_exception_file_add(JNIEnv* env, jclass, jbyteArray entry) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, entry);
  if (!pinnedWith(pin, kExceptionEntrySize)) return kFailure;
  return kernel()->emv_exception_file_add(bytes(pin));
}

jint native_emv_revoked_cert_clear(JNIEnv*, jclass) {
  return kernel() ? kernel()->emv_revoked_cert_clear() : kFailure;
}

jint native_emv_revoked_cert_add(JNIEnv* env, jclass, jbyteArray entry) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, entry);
  if (!pinnedWith(pin, kRevokedEntrySize)) return kFailure;
  return kernel()->emv_revoked_cert_add(bytes(pin));
}

jint native_emv_log_file_clear(JNIEnv*, jclass) {
  return kernel() ? kernel()->emv_log_file_clear() : kFailure;
}

jint native_emv_set_kernel_attr(JNIEnv* env, jclass, jbyteArray data, jint length) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, data);
  if (!pinnedWith(pin, length)) return kFailure;
  return kernel()->emv_set_kernel_attr(bytes(pin), length);
}

jint native_emv_set_currency_symbol(JNIEnv* env, jclass, jbyteArray data, jint length) {
  if (kernel() == nullptr) return kFailure;
  ByteArrayPin pin(env, data);
  if (!pinnedWith(pin, length)) return kFailure;
  return kernel()->emv_set_currency_symbol(bytes(pin), length);
}

void native_emv_set_anti_shake(JNIEnv*, jclass, jint value) {
  if (kernel() != nullptr && kernel()->emv_set_anti_shake != nullptr) {
    kernel()->emv_set_anti_shake(value);
  }
}

void native_emv_anti_shake_finish(JNIEnv*, jclass, jint value) {
  if (kernel() != nullptr && kernel()->emv_anti_shake_finish != nullptr) {
    kernel()->emv_anti_shake_finish(value);
  }
}

#define NATIVE(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(fn)}

const JNINativeMethod kMethods[] = {
    NATIVE("loadEMVKernel", "([BI)B", native_load),
    NATIVE("exitEMVKernel", "()B", native_close),
    NATIVE("open_reader", "(I)I", native_open_reader),
    NATIVE("close_reader", "(I)V", native_close_reader),
    NATIVE("poweron_card", "()I", native_poweron_card),
    NATIVE("open_reader_ex", "(II)I", native_open_reader_ex),
    NATIVE("get_card_type", "()I", native_get_card_type),
    NATIVE("get_card_atr", "([B)I", native_get_card_atr),
    NATIVE("transmit_card", "([BI[BI)I", native_transmit_card),
    NATIVE("set_contactless_detach_enable", "(I)V", native_set_contactless_detach_enable),
    NATIVE("emv_kernel_initialize", "()V", native_emv_kernel_initialize),
    NATIVE("emv_is_tag_present", "(I)I", native_emv_is_tag_present),
    NATIVE("emv_get_tag_data", "(I[BI)I", native_emv_get_tag_data),
    NATIVE("emv_get_tag_list_data", "([II[BI)I", native_emv_get_tag_list_data),
    NATIVE("emv_set_tag_data", "(I[BI)I", native_emv_set_tag_data),
    NATIVE("emv_preprocess_qpboc", "()I", native_emv_preprocess_qpboc),
    NATIVE("emv_trans_initialize", "()V", native_emv_trans_initialize),
    NATIVE("emv_get_version_string", "([BI)I", native_emv_get_version_string),
    NATIVE("emv_set_trans_amount", "([B)I", native_emv_set_trans_amount),
    NATIVE("emv_set_other_amount", "([B)I", native_emv_set_other_amount),
    NATIVE("emv_set_trans_type", "(B)I", native_emv_set_trans_type),
    NATIVE("emv_set_kernel_type", "(B)I", native_emv_set_kernel_type),
    NATIVE("emv_process_next", "()I", native_emv_process_next),
    NATIVE("emv_is_need_advice", "()I", native_emv_is_need_advice),
    NATIVE("emv_is_need_signature", "()I", native_emv_is_need_signature),
    NATIVE("emv_set_force_online", "(I)I", native_emv_set_force_online),
    NATIVE("emv_get_card_record", "([BI)I", native_emv_get_card_record),
    NATIVE("emv_get_candidate_list", "([BI)I", native_emv_get_candidate_list),
    NATIVE("emv_set_candidate_list_result", "(I)I", native_emv_set_candidate_list_result),
    NATIVE("emv_set_id_check_result", "(I)I", native_emv_set_id_check_result),
    NATIVE("emv_set_online_pin_entered", "(I)I", native_emv_set_online_pin_entered),
    NATIVE("emv_set_pin_bypass_confirmed", "(I)I", native_emv_set_pin_bypass_confirmed),
    NATIVE("emv_set_online_result", "(I[B[BI)I", native_emv_set_online_result),
    NATIVE("emv_aidparam_clear", "()I", native_emv_aidparam_clear),
    NATIVE("emv_aidparam_add", "([BI)I", native_emv_aidparam_add),
    NATIVE("emv_capkparam_clear", "()I", native_emv_capkparam_clear),
    NATIVE("emv_capkparam_add", "([BI)I", native_emv_capkparam_add),
    NATIVE("emv_terminal_param_set_tlv", "([BI)I", native_emv_terminal_param_set_tlv),
    NATIVE("emv_exception_file_clear", "()I", native_emv_exception_file_clear),
    NATIVE("emv_exception_file_add", "([B)I", native_emv_exception_file_add),
    NATIVE("emv_revoked_cert_clear", "()I", native_emv_revoked_cert_clear),
    NATIVE("emv_revoked_cert_add", "([B)I", native_emv_revoked_cert_add),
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

KERNEL_BRIDGE_EXPORT const JNINativeMethod* chip_kernel_get_methods(int* count) {
  *count = static_cast<int>(sizeof(kMethods) / sizeof(kMethods[0]));
  return kMethods;
}

KERNEL_BRIDGE_EXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  int count = 0;
  const JNINativeMethod* methods = chip_kernel_get_methods(&count);
  return jni_scaffold::onLoadNewer(vm, "msr JNI_OnLoad(), failed in GetEnv()",
                                   chip_kernel_get_class_name(), methods, count);
}

}  // extern "C"
