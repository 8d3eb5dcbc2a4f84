// A stand-in for libChipKernel with the 45 functions the newer kernel bridge binds. Each answers with
// a value derived from its arguments, so a Java test can see exactly what the bridge passed on.
// Built twice: complete, and without emv_anti_shake_finish (the last name the bridge binds).
// LegacyFakeChipKernel.cpp builds on it for the older bridge (FAKE_KERNEL_WITHOUT_OPEN_READER_EX,
// FAKE_KERNEL_WITHOUT_REVOKED_CERT_ADD leave those names out).

#include <cstdint>
#include <cstring>
#include <thread>

// C linkage keeps the names unmangled and default visibility exports them, so the bridge can find
// each function by its plain name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// The caller's struct is read through this layout, so the order and signatures of the members must
// agree with the caller's.
struct Callbacks {
  void (*cardEvent)(int);
  void (*process)(const uint8_t*);
};
Callbacks g_callbacks{};
// Both stay -1 until their setters run; emv_is_need_advice and emv_is_need_signature hand them
// back, which lets a test see what was set.
int g_lastAntiShake = -1;
int g_lastAntiShakeFinish = -1;
}  // namespace

FAKE_EXPORT int open_reader(int reader) { return 100 + reader; }
#ifndef FAKE_KERNEL_WITHOUT_OPEN_READER_EX
FAKE_EXPORT int open_reader_ex(int reader, int mode) { return 10 * reader + mode; }
#endif
FAKE_EXPORT int close_reader(int) { return 0; }
FAKE_EXPORT int poweron_card() { return 7; }
FAKE_EXPORT int get_card_type() { return 2; }
// The longest ATR ISO 7816-3 allows: 33 bytes.
FAKE_EXPORT int get_card_atr(uint8_t* atr) {
  for (int i = 0; i < 33; ++i) atr[i] = static_cast<uint8_t>(0xA0 + i);
  return 33;
}
// Echoes the command; a command of class byte 00 is answered with its bytes inverted instead, so
// that an answer is told apart from the command left in the same array.
FAKE_EXPORT int transmit_card(const uint8_t* command, int length, uint8_t* response, int capacity) {
  int n = length < capacity ? length : capacity;
  const bool invert = length > 0 && command[0] == 0x00;
  for (int i = 0; i < n; ++i) response[i] = invert ? static_cast<uint8_t>(~command[i]) : command[i];
  return n;
}
FAKE_EXPORT int set_contactless_detach_enable(int) { return 0; }
FAKE_EXPORT int emv_kernel_initialize(Callbacks* callbacks) {
  g_callbacks = *callbacks;
  return 1;
}
FAKE_EXPORT int emv_is_tag_present(int tag) { return tag & 0xFF; }
FAKE_EXPORT int emv_get_tag_data(int, uint8_t* destination, int capacity) {
  std::memset(destination, 0x5A, static_cast<size_t>(capacity));
  return capacity;
}
FAKE_EXPORT int emv_get_tag_list_data(const int* tags, int count, uint8_t*, int capacity) {
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += tags[i];
  return sum + capacity;
}
FAKE_EXPORT int emv_set_tag_data(int, const uint8_t* data, int length) {
  int sum = 0;
  for (int i = 0; i < length; ++i) sum += data[i];
  return sum;
}
FAKE_EXPORT int emv_preprocess_qpboc() { return 13; }
FAKE_EXPORT int emv_trans_initialize() { return -1; }
FAKE_EXPORT int emv_get_version_string(uint8_t* destination, int capacity) {
  if (capacity < 5) return -1;
  std::memcpy(destination, "FAKE", 5);
  return 5;
}
FAKE_EXPORT int emv_set_trans_amount(const uint8_t* text) {
  return static_cast<int>(std::strlen(reinterpret_cast<const char*>(text)));
}
FAKE_EXPORT int emv_set_other_amount(const uint8_t* text) {
  return 1000 + static_cast<int>(std::strlen(reinterpret_cast<const char*>(text)));
}
FAKE_EXPORT int emv_set_trans_type(uint8_t type) { return type; }
FAKE_EXPORT int emv_set_kernel_type(uint8_t type) { return type; }
// Calls both callbacks from a thread of its own, as the kernel's workers do.
FAKE_EXPORT int emv_process_next() {
  std::thread worker([] {
    uint8_t record[32] = {2, 1};
    if (g_callbacks.cardEvent) g_callbacks.cardEvent(0);
    if (g_callbacks.process) g_callbacks.process(record);
  });
  worker.join();
  return 0;
}
FAKE_EXPORT int emv_is_need_advice() { return g_lastAntiShake; }
FAKE_EXPORT int emv_is_need_signature() { return g_lastAntiShakeFinish; }
FAKE_EXPORT int emv_set_force_online(int value) { return value; }
FAKE_EXPORT int emv_get_card_record(uint8_t*, int capacity) { return capacity; }
FAKE_EXPORT int emv_get_candidate_list(uint8_t*, int capacity) { return capacity; }
FAKE_EXPORT int emv_set_candidate_list_result(int index) { return index; }
FAKE_EXPORT int emv_set_id_check_result(int value) { return value; }
FAKE_EXPORT int emv_set_online_pin_entered(int value) { return value; }
FAKE_EXPORT int emv_set_pin_bypass_confirmed(int value) { return value; }
FAKE_EXPORT int emv_set_online_result(int result, const uint8_t* code, const uint8_t* data, int length) {
  return (data == nullptr ? 1000 : 2000) + 100 * result + length + (code[0] == 'Y' ? 1 : 0);
}
FAKE_EXPORT int emv_aidparam_clear() { return 31; }
FAKE_EXPORT int emv_aidparam_add(const uint8_t*, int length) { return length; }
FAKE_EXPORT int emv_capkparam_clear() { return 33; }
FAKE_EXPORT int emv_capkparam_add(const uint8_t*, int length) { return length; }
FAKE_EXPORT int emv_terminal_param_set_tlv(const uint8_t*, int length) { return length; }
FAKE_EXPORT int emv_exception_file_clear() { return 36; }
FAKE_EXPORT int emv_exception_file_add(const uint8_t* entry) { return entry[19]; }
FAKE_EXPORT int emv_revoked_cert_clear() { return 38; }
#ifndef FAKE_KERNEL_WITHOUT_REVOKED_CERT_ADD
FAKE_EXPORT int emv_revoked_cert_add(const uint8_t* entry) { return entry[8]; }
#endif
FAKE_EXPORT int emv_log_file_clear() { return 40; }
FAKE_EXPORT int emv_set_kernel_attr(const uint8_t*, int length) { return length; }
FAKE_EXPORT int emv_set_currency_symbol(const uint8_t*, int length) { return length; }
FAKE_EXPORT int emv_set_anti_shake(int value) {
  g_lastAntiShake = value;
  return 0;
}
#ifndef FAKE_KERNEL_WITHOUT_ANTI_SHAKE_FINISH
FAKE_EXPORT int emv_anti_shake_finish(int value) {
  g_lastAntiShakeFinish = value;
  return 0;
}
#endif
