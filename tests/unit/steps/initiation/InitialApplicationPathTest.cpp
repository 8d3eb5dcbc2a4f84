// The processing path after GET PROCESSING OPTIONS, per contactless kernel, with the card's first
// decision and the cardholder verification on the qPBOC path.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "InitialApplicationTestRig.h"
#include "store/TLVFORMAT.h"
#include "support/LogCapture.h"

namespace {

using inittest::StepRig;

struct PathCase {
  const char* name;
  int kernelId;
  std::function<void(StepRig&)> setup;
  int result;  // of checkEMVPath
  int status;  // when the result is 0
  int info;
  int path;    // 0 not checked
  const char* log;  // "" none expected
};

// The card data a qPBOC decision needs: AIP, ATC, track 2, cryptogram, IAD and optionally the AFL.
void qpbocCard(StepRig& rig, const char* iad, bool afl) {
  rig.data().ttq[0] = 0x26;
  rig.setTag(TAG_82, "0000");
  rig.setTag(TAG_9F36, "0001");
  rig.setTag(TAG_Track2EquivalentData, "4761739001010010D30122010000000000000F");
  rig.setTag(TAG_9F26, "1122334455667788");
  rig.setTag(TAG_9F10, iad);
  if (afl) rig.setTag(TAG_94, "08010100");
}

const PathCase kCases[] = {
    // PayPass
    {"PayPass EMV mode", K2_MC,
     [](StepRig& r) { r.setTag(TAG_82, "1980"); r.setTag(TAG_94, "08010100"); r.data().c2KernelConfiguration = 0x00; },
     0, PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, QPBOC_PATH, "S3.16"},
    {"PayPass EMV mode off", K2_MC,
     [](StepRig& r) { r.setTag(TAG_82, "1980"); r.setTag(TAG_94, "08010100"); r.data().c2KernelConfiguration = 0x40; },
     0, PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, MSD_PATH, "S3.70"},
    {"PayPass card without EMV mode", K2_MC,
     [](StepRig& r) { r.setTag(TAG_82, "1800"); r.setTag(TAG_94, "08010100"); r.data().c2KernelConfiguration = 0x00; },
     0, PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, MSD_PATH, "S3.17, kernelConfig[0]"},
    {"PayPass both modes off", K2_MC,
     [](StepRig& r) { r.setTag(TAG_82, "1980"); r.setTag(TAG_94, "08010100"); r.data().c2KernelConfiguration = 0xC0; },
     ERR_MAGSTRIPE_NOT_SUPPORTED, 0, 0, 0, "S3.18"},
    {"PayPass without AIP", K2_MC, [](StepRig& r) { r.setTag(TAG_94, "08010100"); }, ERR_MISSING_DATA, 0, 0, 0,
     "InitApp, AIP or AFL is not exist"},
    {"PayPass empty AFL", K2_MC, [](StepRig& r) { r.setTag(TAG_82, "1980"); r.setTag(TAG_94, ""); }, ERR_DATA_INVALID,
     0, 0, 0, "InitApp, AIP or AFL is empty"},
    // payWave
    {"payWave quick path", K3_VISA, [](StepRig& r) { r.data().ttq[0] = 0x26; r.setTag(TAG_82, "0000"); }, 0,
     PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, QPBOC_PATH, "pbocProcessPath = QPBOC_PATH"},
    {"payWave mag-stripe", K3_VISA, [](StepRig& r) { r.data().ttq[0] = 0x86; r.setTag(TAG_82, "0000"); }, 0,
     PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, MSD_PATH, ""},
    {"payWave contact-like path", K3_VISA, [](StepRig& r) { r.data().ttq[0] = 0x46; r.setTag(TAG_82, "0000"); }, 0,
     PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, PBOC_PATH, "pbocProcessPath = PBOC_PATH"},
    {"payWave both, card without EMV mode, no cryptogram", K3_VISA,
     [](StepRig& r) { r.data().ttq[0] = 0xA0; r.setTag(TAG_82, "0000"); }, ERR_GPO_FAILED, 0, 0, 0,
     "InitApp, checkEMVPath Error 1"},
    {"payWave both, card without EMV mode, cryptogram", K3_VISA,
     [](StepRig& r) { r.data().ttq[0] = 0xA0; r.setTag(TAG_82, "0000"); r.setTag(TAG_9F26, "1122334455667788"); },
     0, PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, QPBOC_PATH, ""},
    {"payWave both, card with EMV mode", K3_VISA,
     [](StepRig& r) { r.data().ttq[0] = 0xA0; r.setTag(TAG_82, "0080"); }, 0, PROCESS_STATUS_CONTINUE,
     EMV_READ_RECORD, MSD_PATH, ""},
    {"payWave no path", K3_VISA, [](StepRig& r) { r.data().ttq[0] = 0x00; r.setTag(TAG_82, "0000"); },
     ERR_GPO_FAILED, 0, 0, 0, "InitApp, checkEMVPath Error 2"},
    // qPBOC
    {"qPBOC signature required, reader cannot", K7_CUP,
     [](StepRig& r) {
       qpbocCard(r, "07010103A00000", true);
       r.setTag(TAG_CardTransactionQualifiers, "4000");
       r.data().ttq[0] = 0x20;
       r.data().ttq[1] = 0x40;
     },
     0, PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, QPBOC_PATH, "InitApp, checkEMVPath Error 3"},
    {"qPBOC online without track 2", K7_CUP,
     [](StepRig& r) {
       qpbocCard(r, "07010103200000", true);
       r.data().removeTag(TAG_Track2EquivalentData);
     },
     ERR_MISSING_DATA, 0, 0, 0, "InitApp, checkEMVPath Error 6"},
    {"qPBOC online", K7_CUP, [](StepRig& r) { qpbocCard(r, "07010103200000", false); }, 0, PROCESS_STATUS_CONTINUE,
     EMV_READ_RECORD, QPBOC_PATH, "InitialApplication-issuerAction:20, AFL exist:0"},
    {"qPBOC decline without AFL", K7_CUP, [](StepRig& r) { qpbocCard(r, "07010103000000", false); }, 0,
     PROCESS_STATUS_COMPLETE, COMPLETE_DECLINE_OFFLINE, QPBOC_PATH, ""},
    {"qPBOC decline with AFL", K7_CUP, [](StepRig& r) { qpbocCard(r, "07010103000000", true); }, 0,
     PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, QPBOC_PATH, ""},
    {"qPBOC CID C0 counts as decline", K7_CUP,
     [](StepRig& r) {
       qpbocCard(r, "07010103200000", true);
       r.setTag(TAG_9F27, "C0");
       r.data().kernelAttr[0] = 0x40;
     },
     0, PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, QPBOC_PATH, "InitialApplication-issuerAction:00"},
    {"qPBOC offline approval", K7_CUP, [](StepRig& r) { qpbocCard(r, "07010103100000", true); }, 0,
     PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, QPBOC_PATH, ""},
    {"qPBOC offline approval when forced online", K7_CUP,
     [](StepRig& r) {
       qpbocCard(r, "07010103100000", true);
       r.data().bForceOnline = 1;
     },
     ERR_GPO_FAILED, 0, 0, 0, "InitApp, forceonline but TC"},
    {"qPBOC invalid action", K7_CUP, [](StepRig& r) { qpbocCard(r, "07010103300000", true); }, ERR_GPO_FAILED, 0, 0,
     0, "InitApp, checkEMVPath Error 7"},
    {"qPBOC short IAD", K7_CUP, [](StepRig& r) { qpbocCard(r, "07010103", true); }, ERR_GPO_FAILED, 0, 0, 0,
     "InitApp, checkEMVPath Error 8"},
    // ExpressPay
    {"ExpressPay EMV mode, reader without it", K4_AE,
     [](StepRig& r) { r.setTag(TAG_82, "0080"); r.setTag(TAG_9F6D, "40"); }, 0, PROCESS_STATUS_CONTINUE,
     EMV_READ_RECORD, MSD_PATH, ""},
    {"ExpressPay EMV mode", K4_AE, [](StepRig& r) { r.setTag(TAG_82, "0080"); r.setTag(TAG_9F6D, "80"); }, 0,
     PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, PBOC_PATH, ""},
    {"ExpressPay without AIP", K4_AE, [](StepRig&) {}, ERR_TRY_OTHER_INTERFACE, 0, 0, 0,
     "InitApp, checkEMVPath Error 9"},
    // JCB
    {"JCB EMV mode without AFL", K5_JCB, [](StepRig& r) { r.setTag(TAG_82, "0080"); }, ERR_TRY_OTHER_INTERFACE, 0, 0,
     PBOC_PATH, "InitApp, checkEMVPath Error 10"},
    {"JCB mag-stripe", K5_JCB, [](StepRig& r) { r.setTag(TAG_82, "0000"); }, 0, PROCESS_STATUS_CONTINUE,
     EMV_READ_RECORD, MSD_PATH, ""},
    // D-PAS and ZIP
    {"D-PAS without cryptogram", K6_DPAS,
     [](StepRig& r) {
       r.data().pbocProcessPath = PBOC_PATH;
       r.setTag(TAG_94, "08010100");
     },
     ERR_GPO_FAILED, 0, 0, 0, "Discover F.16.2 Error"},
    {"D-PAS CDA", K6_DPAS,
     [](StepRig& r) {
       r.data().pbocProcessPath = PBOC_PATH;
       r.setTag(TAG_9F27, "40");
       r.setTag(TAG_94, "08010100");
       r.setTag(TAG_9F4B, "00");
     },
     0, PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, PBOC_PATH, "Discover F.17, CDA Checks"},
    {"ZIP path unchanged", K6_DPAS, [](StepRig& r) { r.data().pbocProcessPath = MSD_PATH; }, 0,
     PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, MSD_PATH, ""},
    // contact
    {"contact", K0_CONTACT, [](StepRig&) {}, 0, PROCESS_STATUS_CONTINUE, EMV_READ_RECORD, PBOC_PATH, ""},
};

TEST(ProcessingPath, PerKernel) {
  for (const PathCase& c : kCases) {
    SCOPED_TRACE(c.name);
    StepRig rig;
    rig.data().kernelID = c.kernelId;
    setTlvKernelId(c.kernelId);
    rig.data().kernelAttr[0] = 0x00;
    c.setup(rig);
    rig.data().setProcessContinue(EMV_APP_SELECTED);
    LogCapture log;
    EXPECT_EQ(rig.init().checkEMVPath(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(rig.status(), c.status);
      EXPECT_EQ(rig.info(), c.info);
    } else {
      // An end code is the caller's to set: the status is left as it was.
      EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
      EXPECT_EQ(rig.info(), EMV_APP_SELECTED);
    }
    if (c.path != 0) {
      EXPECT_EQ(rig.data().pbocProcessPath, c.path);
    }
    if (*c.log != '\0') {
      EXPECT_TRUE(log.contains(c.log));
    }
  }
}

TEST(ProcessingPath, QpbocDecisionSetsTheCryptogramAndTellsTheCardholder) {
  struct Case {
    const char* iad;
    const char* cid;
    int decision;
    int beeps;
    const char* detail;
  };
  const Case cases[] = {
      {"07010103200000", "80", DECISION_ARQC, 1, "0000"},
      {"07010103100000", "40", DECISION_TC, 0, "0000"},
      {"07010103000000", "absent", DECISION_AAC, 1, "F038"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iad);
    StepRig rig;
    rig.data().kernelID = K7_CUP;
    setTlvKernelId(K7_CUP);
    rig.data().kernelAttr[0] = 0x00;
    qpbocCard(rig, c.iad, true);
    EXPECT_EQ(rig.init().checkEMVPath(), 0);
    EXPECT_EQ(rig.data().CardDecision, c.decision);
    // The decline keeps the card's (absent) CID: only the online and approval decisions set one.
    EXPECT_EQ(rig.tag(TAG_9F27), c.cid);
    EXPECT_EQ(rig.removeCardBeeps(), c.beeps);
    EXPECT_EQ(inittest::toHex(rig.data().qpbocErrorCode, 2), c.detail);
  }
}

TEST(ProcessingPath, QpbocCardholderVerificationFromTheCardQualifiers) {
  struct Case {
    const char* ctq;  // nullptr absent
    uint8_t ttq1;
    uint8_t ttq2;
    bool declined;  // a CVM the reader cannot offer is required
    int onlinePin;
    int signature;
  };
  const Case cases[] = {
      {"8000", 0x26, 0x00, false, 1, 0},   // online PIN required
      {"4000", 0x26, 0x00, false, 0, 1},   // signature, which the reader supports
      {"4000", 0x24, 0x00, false, 0, 0},   // signature the reader does not support, no CVM required
      {"0000", 0x26, 0x40, true, 0, 0},    // a CVM required and none asked for
      {"0080", 0x20, 0x40, false, 1, 1},   // the device did the CVM: left as they were
      {"0000", 0x20, 0x00, false, 0, 0},
      {nullptr, 0x20, 0x40, false, 0, 1},  // no CTQ: signature when the terminal requires a CVM
      {nullptr, 0x20, 0x00, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.ctq ? c.ctq : "no CTQ") << " ttq " << int(c.ttq1) << "/" << int(c.ttq2));
    StepRig rig;
    rig.data().kernelID = K7_CUP;
    setTlvKernelId(K7_CUP);
    qpbocCard(rig, "07010103200000", true);
    rig.data().ttq[0] = c.ttq1;
    rig.data().ttq[1] = c.ttq2;
    if (c.ctq != nullptr) rig.setTag(TAG_CardTransactionQualifiers, c.ctq);
    rig.data().bNeedOnlinePIN = 1;
    rig.data().bNeedSignature = 1;
    EXPECT_EQ(rig.init().checkEMVPath(), 0);
    if (c.declined) {
      EXPECT_EQ(rig.status(), PROCESS_STATUS_COMPLETE);
      EXPECT_EQ(rig.info(), COMPLETE_DECLINE_OFFLINE);
      continue;
    }
    EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
    EXPECT_EQ(rig.data().bNeedOnlinePIN, c.onlinePin);
    EXPECT_EQ(rig.data().bNeedSignature, c.signature);
  }
}

}  // namespace
