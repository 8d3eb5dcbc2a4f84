#pragma once

// Shared pieces of the PayPass action analysis, recovery and answer tests: the transaction rig
// set to kernel id 2 and a capture of the signals the kernel sends.

#include <string>
#include <utility>
#include <vector>

#include "TransactionProcessRig.h"
#include "tolvexan_sim.h"

namespace txntest {

// Signals sent while one PayPassRig lives: type and bytes.
struct SignalRecord {
  int type;
  Bytes data;
  std::string outcome;     // DF8129 when the signal was sent, as hex
  std::string tornRecord;  // FF8101 then, as hex ("absent")
};

class PayPassRig : public Rig {
 public:
  PayPassRig();
  ~PayPassRig();

  // Rig::start, then a PayPass transaction: kernel id 2 in force, the outcome defaults, a message
  // hold time of 00 00 13, PAN 54 13 33 00 89 00 00 39 without a PSN, 9A 26 12 27, 9F21 10 00 00.
  void startPayPass(ScriptCard::Responder responder);

  std::vector<SignalRecord> signals;
  int outcomes() const;
  // DF8129 / DF8115 / DF8116 byte n, numbered from 1 as the documents do.
  int outcomeByte(int n) const { return byteOf(TAG_DF8129, n); }
  int errorByte(int n) const { return byteOf(TAG_DF8115, n); }
  int uiByte(int n) const { return byteOf(TAG_DF8116, n); }
  TornTransaction& tornLog() { return *step().m_TornTransaction; }

 private:
  int byteOf(int index, int n) const;
};

}  // namespace txntest
