#include "steps/ContactlessPreprocess.h"

#include "common/KernelLog.h"

// Not built into this kernel yet: every contactless transaction is refused.
int preprocessQPBOC(EMVDataControl*) {
  emv_log("preprocessQPBOC not available");
  return -1;
}

int DRLProcess(EMVDataControl*) {
  emv_log("DRLProcess not available");
  return 0;
}
