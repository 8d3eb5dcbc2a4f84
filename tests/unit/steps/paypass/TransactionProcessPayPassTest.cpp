/*
 * Routes the kernel's signals into the rig that is alive. The callback gets no context argument,
 * so a file-level pointer, set on construction and cleared on destruction, tells it where to
 * write; this allows one rig at a time. startPayPass registers the callback after start, and each
 * record also keeps DF8129 and FF8101 as they stood when the signal came.
 */
#include "TransactionProcessPayPassTest.h"

#include <gtest/gtest.h>

namespace txntest {

namespace {

PayPassRig* current = nullptr;

void onSignal(int type, const uint8_t* data, int length) {
  if (current == nullptr) return;
  current->signals.push_back({type, data != nullptr && length > 0 ? Bytes(data, data + length) : Bytes{},
                              current->tag(TAG_DF8129), current->tag(TAG_FF8101)});
}

}  // namespace

PayPassRig::PayPassRig() { current = this; }

PayPassRig::~PayPassRig() {
  reader().setSignalCallback(nullptr);
  current = nullptr;
}

void PayPassRig::startPayPass(ScriptCard::Responder responder) {
  start(std::move(responder));
  useKernel(K2_MC);
  EMVDataControl& d = data();
  d.kernalType = KERNEL_TYPE_CONTACTLESS;
  d.termParams.messageHoldTime[0] = 0x00;
  d.termParams.messageHoldTime[1] = 0x00;
  d.termParams.messageHoldTime[2] = 0x13;
  d.initOutcomeDefaults();
  setTag(TAG_PAN, "5413330089000039");
  setTag(TAG_9A, "261227");
  setTag(TAG_9F21, "100000");
  setTag(TAG_9C, "00");
  reader().setSignalCallback(onSignal);
  reader().setSignalEnables(1, 1, 1, 0);
}

int PayPassRig::outcomes() const {
  int n = 0;
  for (const SignalRecord& s : signals) n += s.type == SIGNAL_OUTCOME ? 1 : 0;
  return n;
}

int PayPassRig::byteOf(int index, int n) const {
  const std::string hex = tag(index);
  // Byte n starts at hex digit 2(n - 1): for n = 2 the object needs 4 digits, and digits 2 and 3
  // are read. -1 cannot equal a real byte.
  if (hex == "absent" || static_cast<int>(hex.size()) < 2 * n) return -1;
  return static_cast<int>(std::stoul(hex.substr(static_cast<size_t>(2 * (n - 1)), 2), nullptr, 16));
}

}  // namespace txntest
