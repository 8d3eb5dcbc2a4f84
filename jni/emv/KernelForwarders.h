#pragma once

#include "common/HalLog.h"
#include "common/JniPin.h"
#include "emv/KernelCallbackStru.h"

#include <dlfcn.h>
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

// The natives both kernel-bridge generations share: each pins its arrays, checks every length Java
// gives against the real array, forwards to one bound kernel function and returns its result
// unchanged; with no kernel loaded it returns -1 (or does nothing when it returns nothing).
//
// Kernel is the generation's traits: `Binding` (its table of kernel functions, whose members carry
// the kernel functions' names), `static Binding*& instance()` (the loaded table or null) and
// `static KernelCallback_Stru callbacks()` (what emv_kernel_initialize hands to the kernel).
namespace kernel_bridge {

constexpr jint kFailure = -1;
constexpr int kAtrBufferSize = 128;  // what the kernel's get_card_atr may write
constexpr int kExceptionEntrySize = 20;
constexpr int kRevokedEntrySize = 9;
constexpr int kResponseCodeSize = 2;

using jni_scaffold::ByteArrayPin;
using jni_scaffold::IntArrayPin;

inline uint8_t* bytes(const ByteArrayPin& pin) { return reinterpret_cast<uint8_t*>(pin.data()); }

// Buffers the kernel reads as text end at the array's end: a NUL-terminated copy.
inline std::vector<uint8_t> terminatedCopy(const ByteArrayPin& pin) {
  std::vector<uint8_t> text(bytes(pin), bytes(pin) + pin.length());
  text.push_back(0);
  return text;
}

template <typename Kernel>
struct KernelForwarders {
  using Binding = typename Kernel::Binding;

  static Binding* kernel() { return Kernel::instance(); }

  // Opens and binds the kernel library at path unless a binding exists: 0; -2 when the library does
  // not open (logged with the loader's text); -1 when a function is missing (nothing stays open).
  static jbyte openKernel(const char* path) {
    if (Kernel::instance() != nullptr) return 0;
    void* library = dlopen(path, RTLD_LAZY);
    if (library == nullptr) {
      const char* why = dlerror();
      hal_sys_error("can't open emv kernel: %s\n", why ? why : "");
      return -2;
    }
    auto* binding = new (std::nothrow) Binding{};
    if (binding == nullptr || !Kernel::bind(*binding, library)) {
      dlclose(library);
      delete binding;
      return kFailure;
    }
    Kernel::instance() = binding;
    return 0;
  }

  // exitEMVKernel: closes the kernel library and drops the binding; -1 when none is loaded.
  static jbyte native_close(JNIEnv*, jclass) {
    Binding*& binding = Kernel::instance();
    if (binding == nullptr) return kFailure;
    dlclose(binding->library);
    delete binding;
    binding = nullptr;
    return 0;
  }

  static void native_close_reader(JNIEnv*, jclass, jint reader) {
    if (kernel() != nullptr) kernel()->close_reader(reader);
  }

  static jint native_open_reader_ex(JNIEnv*, jclass, jint reader, jint mode) {
    if (kernel() == nullptr || kernel()->open_reader_ex == nullptr) return kFailure;
    return kernel()->open_reader_ex(reader, mode);
  }

  static jint native_get_card_type(JNIEnv*, jclass) {
    return kernel() ? kernel()->get_card_type() : kFailure;
  }

  // The kernel writes the whole ATR without a capacity: it writes into a buffer of the largest size
  // it may write, and at most the array's length is copied out.
  static jint native_get_card_atr(JNIEnv* env, jclass, jbyteArray atr) {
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

  static jint native_transmit_card(JNIEnv* env, jclass, jbyteArray command, jint commandLength,
                                   jbyteArray response, jint responseCapacity) {
    if (kernel() == nullptr) return kFailure;
    ByteArrayPin cmd(env, command);
    ByteArrayPin rsp(env, response);
    if (!cmd.holds(commandLength) || !rsp.holds(responseCapacity)) return kFailure;
    jint result = kernel()->transmit_card(bytes(cmd), commandLength, bytes(rsp), responseCapacity);
    // In pin order: one array given as both keeps the card's answer, not the command's copy.
    cmd.release();
    rsp.release();
    return result;
  }

  static void native_emv_kernel_initialize(JNIEnv*, jclass) {
    if (kernel() == nullptr) return;
    KernelCallback_Stru callbacks = Kernel::callbacks();
    kernel()->emv_kernel_initialize(&callbacks);
    // From here kernel threads run code of the library: keep it mapped for the life of the
    // process, whatever exitEMVKernel does later.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(kernel()->emv_kernel_initialize), &info) != 0 &&
        info.dli_fname != nullptr) {
      dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
  }

  static jint native_emv_is_tag_present(JNIEnv*, jclass, jint tag) {
    return kernel() ? kernel()->emv_is_tag_present(tag) : kFailure;
  }

  static jint native_emv_get_tag_data(JNIEnv* env, jclass, jint tag, jbyteArray buffer,
                                      jint capacity) {
    if (kernel() == nullptr) return kFailure;
    ByteArrayPin pin(env, buffer);
    if (!pin.holds(capacity)) return kFailure;
    return kernel()->emv_get_tag_data(tag, bytes(pin), capacity);
  }

  static jint native_emv_get_tag_list_data(JNIEnv* env, jclass, jintArray tags, jint count,
                                           jbyteArray buffer, jint capacity) {
    if (kernel() == nullptr) return kFailure;
    IntArrayPin tagPin(env, tags);
    ByteArrayPin bufPin(env, buffer);
    if (!tagPin.holds(count) || !bufPin.holds(capacity)) return kFailure;
    jint result = kernel()->emv_get_tag_list_data(reinterpret_cast<const int*>(tagPin.data()), count,
                                                  bytes(bufPin), capacity);
    tagPin.release();  // in pin order
    bufPin.release();
    return result;
  }

  static jint native_emv_set_tag_data(JNIEnv* env, jclass, jint tag, jbyteArray data, jint length) {
    if (kernel() == nullptr) return kFailure;
    ByteArrayPin pin(env, data);
    if (!pin.holds(length)) return kFailure;
    return kernel()->emv_set_tag_data(tag, bytes(pin), length);
  }

  static jint native_emv_preprocess_qpboc(JNIEnv*, jclass) {
    return kernel() ? kernel()->emv_preprocess_qpboc() : kFailure;
  }

  static void native_emv_trans_initialize(JNIEnv*, jclass) {
    if (kernel() != nullptr) kernel()->emv_trans_initialize();
  }

  static jint native_emv_get_version_string(JNIEnv* env, jclass, jbyteArray buffer, jint capacity) {
    return withBuffer(env, buffer, capacity, kernel() ? kernel()->emv_get_version_string : nullptr);
  }

  static jint native_emv_set_trans_amount(JNIEnv* env, jclass, jbyteArray text) {
    return withText(env, text, kernel() ? kernel()->emv_set_trans_amount : nullptr);
  }

  static jint native_emv_set_other_amount(JNIEnv* env, jclass, jbyteArray text) {
    return withText(env, text, kernel() ? kernel()->emv_set_other_amount : nullptr);
  }

  // Both take the Java byte as an unsigned 8-bit value.
  static jint native_emv_set_trans_type(JNIEnv*, jclass, jbyte type) {
    return kernel() ? kernel()->emv_set_trans_type(static_cast<uint8_t>(type)) : kFailure;
  }

  static jint native_emv_set_kernel_type(JNIEnv*, jclass, jbyte type) {
    return kernel() ? kernel()->emv_set_kernel_type(static_cast<uint8_t>(type)) : kFailure;
  }

  static jint native_emv_process_next(JNIEnv*, jclass) {
    return kernel() ? kernel()->emv_process_next() : kFailure;
  }

  static jint native_emv_is_need_advice(JNIEnv*, jclass) {
    return kernel() ? kernel()->emv_is_need_advice() : kFailure;
  }

  static jint native_emv_is_need_signature(JNIEnv*, jclass) {
    return kernel() ? kernel()->emv_is_need_signature() : kFailure;
  }

  static jint native_emv_set_force_online(JNIEnv*, jclass, jint value) {
    return kernel() ? kernel()->emv_set_force_online(value) : kFailure;
  }

  static jint native_emv_get_card_record(JNIEnv* env, jclass, jbyteArray buffer, jint capacity) {
    return withBuffer(env, buffer, capacity, kernel() ? kernel()->emv_get_card_record : nullptr);
  }

  static jint native_emv_get_candidate_list(JNIEnv* env, jclass, jbyteArray buffer, jint capacity) {
    return withBuffer(env, buffer, capacity, kernel() ? kernel()->emv_get_candidate_list : nullptr);
  }

  static jint native_emv_set_candidate_list_result(JNIEnv*, jclass, jint index) {
    return kernel() ? kernel()->emv_set_candidate_list_result(index) : kFailure;
  }

  static jint native_emv_set_id_check_result(JNIEnv*, jclass, jint value) {
    return kernel() ? kernel()->emv_set_id_check_result(value) : kFailure;
  }

  static jint native_emv_set_online_pin_entered(JNIEnv*, jclass, jint value) {
    return kernel() ? kernel()->emv_set_online_pin_entered(value) : kFailure;
  }

  static jint native_emv_set_pin_bypass_confirmed(JNIEnv*, jclass, jint value) {
    return kernel() ? kernel()->emv_set_pin_bypass_confirmed(value) : kFailure;
  }

  static jint native_emv_set_online_result(JNIEnv* env, jclass, jint result, jbyteArray responseCode,
                                           jbyteArray issuerData, jint length) {
    if (kernel() == nullptr) return kFailure;
    ByteArrayPin code(env, responseCode);
    if (!code.holds(kResponseCodeSize)) return kFailure;
    if (issuerData == nullptr || length == 0) {
      return kernel()->emv_set_online_result(result, bytes(code), nullptr, 0);
    }
    ByteArrayPin data(env, issuerData);  // released before the response code, as declared after it
    if (!data.holds(length)) return kFailure;
    return kernel()->emv_set_online_result(result, bytes(code), bytes(data), length);
  }

  static jint native_emv_aidparam_clear(JNIEnv*, jclass) {
    return kernel() ? kernel()->emv_aidparam_clear() : kFailure;
  }

  static jint native_emv_aidparam_add(JNIEnv* env, jclass, jbyteArray tlv, jint length) {
    return withData(env, tlv, length, kernel() ? kernel()->emv_aidparam_add : nullptr);
  }

  static jint native_emv_capkparam_clear(JNIEnv*, jclass) {
    return kernel() ? kernel()->emv_capkparam_clear() : kFailure;
  }

  static jint native_emv_capkparam_add(JNIEnv* env, jclass, jbyteArray tlv, jint length) {
    return withData(env, tlv, length, kernel() ? kernel()->emv_capkparam_add : nullptr);
  }

  static jint native_emv_exception_file_clear(JNIEnv*, jclass) {
    return kernel() ? kernel()->emv_exception_file_clear() : kFailure;
  }

  static jint native_emv_exception_file_add(JNIEnv* env, jclass, jbyteArray entry) {
    return withRecord(env, entry, kExceptionEntrySize,
                      kernel() ? kernel()->emv_exception_file_add : nullptr);
  }

  static jint native_emv_revoked_cert_clear(JNIEnv*, jclass) {
    return kernel() ? kernel()->emv_revoked_cert_clear() : kFailure;
  }

  static jint native_emv_revoked_cert_add(JNIEnv* env, jclass, jbyteArray entry) {
    return withRecord(env, entry, kRevokedEntrySize,
                      kernel() ? kernel()->emv_revoked_cert_add : nullptr);
  }

  // The shapes the forwarding natives share; a null function means no kernel is loaded.

  // A buffer the kernel writes, with a capacity no larger than the array.
  static jint withBuffer(JNIEnv* env, jbyteArray buffer, jint capacity, int (*fn)(uint8_t*, int)) {
    if (fn == nullptr) return kFailure;
    ByteArrayPin pin(env, buffer);
    if (!pin.holds(capacity)) return kFailure;
    return fn(bytes(pin), capacity);
  }

  // Bytes the kernel reads, with a length no larger than the array.
  static jint withData(JNIEnv* env, jbyteArray data, jint length, int (*fn)(const uint8_t*, int)) {
    if (fn == nullptr) return kFailure;
    ByteArrayPin pin(env, data);
    if (!pin.holds(length)) return kFailure;
    return fn(bytes(pin), length);
  }

  // A fixed-size record the kernel reads whole, without a length: the array must hold it.
  static jint withRecord(JNIEnv* env, jbyteArray record, jint size, int (*fn)(const uint8_t*)) {
    if (fn == nullptr) return kFailure;
    ByteArrayPin pin(env, record);
    if (!pin.holds(size)) return kFailure;
    return fn(bytes(pin));
  }

  // Text the kernel reads up to a NUL: the array's bytes, terminated.
  static jint withText(JNIEnv* env, jbyteArray text, int (*fn)(const uint8_t*)) {
    if (fn == nullptr) return kFailure;
    ByteArrayPin pin(env, text);
    if (!pin.ok()) return kFailure;
    std::vector<uint8_t> terminated = terminatedCopy(pin);
    return fn(terminated.data());
  }
};

}  // namespace kernel_bridge
