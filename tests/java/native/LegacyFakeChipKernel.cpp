// A stand-in for libChipKernel as the older kernel bridge binds it: the newer stand-in's functions and
// the four only the older bridge binds, each answering with a value derived from its arguments.
// Built complete; with the required names only (LEGACY_FAKE_REQUIRED_ONLY together with
// FAKE_KERNEL_WITHOUT_OPEN_READER_EX); and without emv_revoked_cert_add, the last required name.

#include "FakeChipKernel.cpp"

namespace {
// The older bridge has no anti-shake natives: values of their own, so that the advice and signature
// answers (which report them) are told apart from a bridge's -1.
const bool g_legacyAnswers = (g_lastAntiShake = 20, g_lastAntiShakeFinish = 21, true);
}  // namespace

// Reads the whole fixed record, as the kernel does.
FAKE_EXPORT int emv_terminal_param_set(const uint8_t* record) { return record[0] + record[52]; }

#ifndef LEGACY_FAKE_REQUIRED_ONLY
FAKE_EXPORT int emv_get_kernel_type() { return 18; }
// Reports the status {1, 7} on the caller's own thread, as a kernel reporting from inside a call
// would: a Java thread already attached.
FAKE_EXPORT int emv_reload_upcash_balance() {
  uint8_t record[32] = {1, 7};
  if (g_callbacks.process) g_callbacks.process(record);
  return 39;
}
FAKE_EXPORT int emv_set_fastest_qpboc_process(int value) { return 40 + value; }
#endif
