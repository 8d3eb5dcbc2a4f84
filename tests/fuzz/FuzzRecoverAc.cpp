// RECOVER AC answers of any content: a PayPass transaction is torn (the card's GENERATE AC answer
// lost), and on the card's next tap the input is the card's answer to RECOVER AC (response data
// and status word, as the card sends them; the last two bytes are the status word). Parsing, the
// cryptogram checks, CDA and the outcome run on whatever the answer holds; a GENERATE AC that
// follows a refused RECOVER AC is answered with the input too.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzEntries.h"
#include "ScratchFolder.h"
#include "TransactionProcessRig.h"
#include "common/KernelEnvironment.h"
#include "store/EmvConstants.h"
#include "tolvexan_sim.h"

namespace {

// The logs of every input in one folder of the process's own (the rig's own folder is on disk, and
// every torn record is synced to it).
const std::string& logFolder() {
  static const char* const kFiles[] = {"torn.log", "emv.log"};
  return scratchFolder("recoverac", kFiles, 2);
}

}  // namespace

int fuzzRecoverAc(const uint8_t* data, size_t size) {
  const std::string answer = size >= 2 ? txntest::toHex(data, size) : std::string("9000");
  txntest::Rig rig;
  // The rig restores the environment when it goes.
  kernelEnvironment().tornLogPath = logFolder() + "/torn.log";
  kernelEnvironment().transactionLogPath = logFolder() + "/emv.log";
  bool secondTap = false;
  rig.start([&](const std::string& command) {
    if (!secondTap) return std::string("9000");
    if (command.compare(0, 4, "80D0") == 0 || command.compare(0, 4, "80AE") == 0) return answer;
    return std::string("6D00");
  });
  rig.useKernel(K2_MC);
  EMVDataControl& d = rig.data();
  d.kernalType = KERNEL_TYPE_CONTACTLESS;
  d.initOutcomeDefaults();
  rig.setTag(TAG_PAN, "5413330089000039");
  rig.setTag(TAG_9A, "261227");
  rig.setTag(TAG_9F21, "100000");
  rig.setTag(TAG_9C, "00");
  rig.setTag(TAG_9F51, "9F3704");
  d.termParams.maxNumberTornRecords = 5;
  TornTransaction& log = *rig.step().m_TornTransaction;
  log.setTornRecordAttr(5, 300);
  log.clearTornTransactionFile();

  // First tap: the card is pulled away during GENERATE AC.
  tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 1, TVX_SIM_RESULT_TIMEOUT);
  rig.step().execute();
  if (log.getRecordTotal() != 1) {
    std::fprintf(stderr, "the torn transaction was not kept\n");
    std::abort();
  }
  // Second tap, the same card: RECOVER AC gets the input.
  secondTap = true;
  d.initOutcomeDefaults();
  d.setProcessContinue(EMV_TRANS_PROCESS);
  rig.setTag(TAG_9F37, "99999999");
  rig.step().execute();
  if (log.getRecordTotal() < 0 || log.getRecordTotal() > TornTransaction::kMaxRecords) std::abort();
  return 0;
}
