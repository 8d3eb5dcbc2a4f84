// One record at a time: the checks of checkAflRecordInfo, the static data for authentication each
// record class adds, 9F24 in records not otherwise read, the JCB mag-stripe answer, the
// ExpressPay proprietary tags and the expiry date compare.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "InitialApplicationTestRig.h"
#include "store/TLVFORMAT.h"
#include "support/LogCapture.h"

namespace {

using inittest::fromHex;
using inittest::StepRig;
using inittest::toHex;

std::string staticData(EMVDataControl& data) { return toHex(data.staticAuthData.data, data.staticAuthData.size()); }

std::string strip(std::string hex) {
  hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
  return hex;
}

void useKernel(StepRig& rig, int kernelId, int kernelType) {
  rig.data().kernelID = kernelId;
  rig.data().kernalType = kernelType;
  setTlvKernelId(kernelId);
}

const char kPan[] = "4761739001010010";

struct RecordCase {
  const char* name;
  int kernelId;
  int kernelType;
  int readType;
  const char* record;
  int result;
  const char* staticData;  // after the record
  const char* log;         // "" none expected
  std::function<void(StepRig&)> check;
};

const RecordCase kRecordCases[] = {
    {"SDA record: the template's value", K0_CONTACT, KERNEL_TYPE_CONTACT, SDA_FILE, "700A 5A08 4761739001010010", 0,
     "5A084761739001010010", "", [](StepRig& r) { EXPECT_EQ(r.tag(TAG_PAN), kPan); }},
    {"padding before and inside the template", K0_CONTACT, KERNEL_TYPE_CONTACT, SDA_FILE,
     "00FF 700C 5A08 4761739001010010 00FF", 0, "5A08476173900101001000FF", "",
     [](StepRig& r) { EXPECT_EQ(r.tag(TAG_PAN), kPan); }},
    {"non-SDA record: parsed only", K0_CONTACT, KERNEL_TYPE_CONTACT, NON_SDA_FILE, "7004 5F34 0101", 0, "", "",
     [](StepRig& r) { EXPECT_EQ(r.tag(TAG_5F34), "01"); }},
    {"SFI 11 to 30: the whole record, not parsed", K0_CONTACT, KERNEL_TYPE_CONTACT, ALL_SDA_FILE, "7004 5F34 0101",
     0, "70045F340101", "ReadType == ALL_SDA_FILE", [](StepRig& r) {
       EXPECT_EQ(r.tag(TAG_5F34), "absent");
       EXPECT_EQ(r.data().bAuthDataErrFlag, 0);
     }},
    {"SFI 11 to 30 record that is no template", K0_CONTACT, KERNEL_TYPE_CONTACT, ALL_SDA_FILE, "6104 5F34 0101", 0, "",
     "ALL_SDA_FILE, First Byte is not 70", [](StepRig& r) { EXPECT_EQ(r.data().bAuthDataErrFlag, 1); }},
    {"only padding", K0_CONTACT, KERNEL_TYPE_CONTACT, SDA_FILE, "00FF00", 1, "", "", nullptr},
    {"another template", K0_CONTACT, KERNEL_TYPE_CONTACT, SDA_FILE, "7704 5F34 0101", 1, "", "", nullptr},
    {"qPBOC: another template", K7_CUP, KERNEL_TYPE_CONTACTLESS, SDA_FILE, "7704 5F34 0101", 1, "", "",
     [](StepRig& r) { EXPECT_EQ(toHex(r.data().qpbocErrorCode, 2), "F060"); }},
    {"bytes after the template", K0_CONTACT, KERNEL_TYPE_CONTACT, SDA_FILE, "7004 5F34 0101 00", 1, "", "", nullptr},
    {"template longer than the record", K0_CONTACT, KERNEL_TYPE_CONTACT, SDA_FILE, "7006 5F34 0101", 1, "", "",
     nullptr},
    {"object past the template", K0_CONTACT, KERNEL_TYPE_CONTACT, SDA_FILE, "7004 5A08 4761", 1, "5A084761",
     "checkAflRecordInfoError, Total Length Error", nullptr},
    {"tag cut off", K0_CONTACT, KERNEL_TYPE_CONTACT, SDA_FILE, "7001 5F", 1, "5F", "checkAflRecordInfoError 1",
     nullptr},
    {"length that does not parse", K0_CONTACT, KERNEL_TYPE_CONTACT, SDA_FILE, "7003 5A8B00", 1, "5A8B00",
     "checkAflRecordInfoError 2", nullptr},
    {"unknown tag skipped", K0_CONTACT, KERNEL_TYPE_CONTACT, NON_SDA_FILE, "700F DF7A02AABB 5A08 4761739001010010",
     0, "", "", [](StepRig& r) { EXPECT_EQ(r.tag(TAG_PAN), kPan); }},
    {"C1 to C7 skipped", K0_CONTACT, KERNEL_TYPE_CONTACT, NON_SDA_FILE, "7003 C101AA", 0, "", "",
     [](StepRig& r) { EXPECT_EQ(r.tag(TAG_C1), "absent"); }},
    {"a value of the wrong length", K0_CONTACT, KERNEL_TYPE_CONTACT, NON_SDA_FILE, "7005 5F24 023012", 1, "",
     "checkAflRecordInfo Tag[5f24] Length Error", nullptr},
    {"a name longer than kept is skipped", K0_CONTACT, KERNEL_TYPE_CONTACT, NON_SDA_FILE,
     "701E 5F20 1B 414141414141414141414141414141414141414141414141414141", 0, "", "",
     [](StepRig& r) { EXPECT_EQ(r.tag(TAG_5F20), "absent"); }},
    {"tag twice in a record", K0_CONTACT, KERNEL_TYPE_CONTACT, NON_SDA_FILE, "7008 5F340101 5F340102", 1, "",
     "checkAflRecordInfoError, TAG[5f34] is not Empty", nullptr},
    {"qPBOC: PSN twice overwrites", K7_CUP, KERNEL_TYPE_CONTACTLESS, NON_SDA_FILE, "7008 5F340101 5F340102", 0, "",
     "", [](StepRig& r) { EXPECT_EQ(r.tag(TAG_5F34), "02"); }},
    {"qPBOC: PAN twice", K7_CUP, KERNEL_TYPE_CONTACTLESS, NON_SDA_FILE,
     "7014 5A08 4761739001010010 5A08 4761739001010010", 1, "", "",
     [](StepRig& r) { EXPECT_EQ(toHex(r.data().qpbocErrorCode, 2), "F057"); }},
    {"payWave: terminal data in a record skipped", K3_VISA, KERNEL_TYPE_CONTACTLESS, NON_SDA_FILE,
     "7009 9F0206 000000000100", 0, "", "", [](StepRig& r) { EXPECT_EQ(r.tag(TAG_9F02), "absent"); }},
    {"ExpressPay: terminal data in a record refused", K4_AE, KERNEL_TYPE_CONTACTLESS, NON_SDA_FILE,
     "7009 9F0206 000000000100", 1, "", "checkAflRecordInfo Tag[9f02] is not ICC Data", nullptr},
    {"contact: 9F61 kept only for country 0156", K0_CONTACT, KERNEL_TYPE_CONTACT, NON_SDA_FILE, "7004 9F6101 31", 0,
     "", "", [](StepRig& r) { EXPECT_EQ(r.tag(TAG_9F61), "absent"); }},
    {"not parsed when not asked", K0_CONTACT, KERNEL_TYPE_CONTACT, NON_SDA_FILE, "nothing", 0, "", "", nullptr},
};

TEST(RecordCheck, EachRule) {
  for (const RecordCase& c : kRecordCases) {
    SCOPED_TRACE(c.name);
    StepRig rig;
    useKernel(rig, c.kernelId, c.kernelType);
    LogCapture log;
    const bool parse = std::string(c.record) != "nothing";
    const inittest::Bytes record = fromHex(strip(parse ? c.record : "7004 5F34 0101"));
    EXPECT_EQ(rig.read().checkAflRecordInfo(c.readType, parse ? 1 : 0, record.data(), static_cast<int>(record.size())),
              c.result);
    EXPECT_EQ(staticData(rig.data()), c.staticData);
    if (*c.log != '\0') {
      EXPECT_TRUE(log.contains(c.log));
    }
    if (c.check) c.check(rig);
    if (!parse) {
      EXPECT_EQ(rig.tag(TAG_5F34), "absent");
    }
  }
}

TEST(RecordCheck, ChineseCardholderDataOnlyForCountry0156) {
  StepRig rig;
  useKernel(rig, K0_CONTACT, KERNEL_TYPE_CONTACT);
  rig.setTag(TAG_9F1A, "0156");
  const inittest::Bytes record = fromHex("70049F610131");
  EXPECT_EQ(rig.read().checkAflRecordInfo(NON_SDA_FILE, 1, record.data(), static_cast<int>(record.size())), 0);
  EXPECT_EQ(rig.tag(TAG_9F61), "31");
}

// The buffer of static data holds 2,048 bytes; a record that does not fit is not added at all.
TEST(RecordCheck, StaticDataUpTo2048Bytes) {
  StepRig rig;
  useKernel(rig, K0_CONTACT, KERNEL_TYPE_CONTACT);
  const inittest::Bytes filler(2048 - 10, 0x11);
  ASSERT_TRUE(rig.data().staticAuthData.assign(filler.data(), filler.size()));

  const inittest::Bytes fits = fromHex("700A5A084761739001010010");  // 10 bytes of value
  EXPECT_EQ(rig.read().checkAflRecordInfo(SDA_FILE, 1, fits.data(), static_cast<int>(fits.size())), 0);
  EXPECT_EQ(rig.data().staticAuthData.size(), 2048u);
  EXPECT_EQ(rig.data().bAuthDataErrFlag, 0);

  const inittest::Bytes oneMore = fromHex("70035F3401");
  LogCapture log;
  EXPECT_EQ(rig.read().checkAflRecordInfo(ALL_SDA_FILE, 1, oneMore.data(), static_cast<int>(oneMore.size())), 0);
  EXPECT_EQ(rig.data().staticAuthData.size(), 2048u);
  EXPECT_EQ(rig.data().bAuthDataErrFlag, 1);
  EXPECT_TRUE(log.contains("ALL_SDA_FILE, No space for auth Data"));
  EXPECT_EQ(toHex(rig.data().staticAuthData.data + 2038, 10), "5A084761739001010010");
}

// A record of 256 bytes (the most a short Le gives) is checked over its whole length.
TEST(RecordCheck, RecordOf256Bytes) {
  StepRig rig;
  useKernel(rig, K0_CONTACT, KERNEL_TYPE_CONTACT);
  // 70 81 FD: the PAN and a 239-byte proprietary object (DF7A 81 EF) the kernel does not keep.
  const std::string value = "5A084761739001010010" "DF7A81EF" + std::string(239 * 2, 'C');
  const inittest::Bytes record = fromHex("7081FD" + value);
  ASSERT_EQ(record.size(), 256u);
  EXPECT_EQ(rig.read().checkAflRecordInfo(SDA_FILE, 1, record.data(), static_cast<int>(record.size())), 0);
  EXPECT_EQ(staticData(rig.data()), value);
  EXPECT_EQ(rig.tag(TAG_PAN), kPan);
}

TEST(RecordCheck, Record9F24FoundOnlyInAnExactTemplateOnTheContactKernel) {
  const std::string par = "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D";  // 29 bytes
  struct Case {
    const char* name;
    int kernelId;
    std::string record;
    std::string expected;
  };
  const Case cases[] = {
      {"contact", K0_CONTACT, "7024" "5F3401019F241D" + par, par},
      {"padding between objects", K0_CONTACT, "7025" "5F340101FF9F241D" + par, par},
      {"padding before the template", K0_CONTACT, "007024" "5F3401019F241D" + par, "absent"},
      {"template length short", K0_CONTACT, "7023" "5F3401019F241D" + par, "absent"},
      {"payWave", K3_VISA, "7024" "5F3401019F241D" + par, "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepRig rig;
    useKernel(rig, c.kernelId, c.kernelId == K0_CONTACT ? KERNEL_TYPE_CONTACT : KERNEL_TYPE_CONTACTLESS);
    const inittest::Bytes record = fromHex(c.record);
    rig.read().storeRecord9F24(record.data(), static_cast<int>(record.size()));
    EXPECT_EQ(rig.tag(TAG_9F24), c.expected);
    EXPECT_EQ(rig.tag(TAG_5F34), "absent");  // nothing else is taken from such a record
  }
}

TEST(RecordCheck, JcbMagstripeAnswer) {
  struct Case {
    const char* name;
    const char* response;
    int result;
    const char* log;
  };
  const Case cases[] = {
      {"accepted", "771A 57134761739001010010D30122010000000000000F 9F3602 0007", 0, ""},
      {"padding before", "00FF 7705 9F3602 0007", 0, ""},
      {"only padding", "00FF", 1, "checkMagstripeData Error 1"},
      {"length beyond the data", "7706 9F3602 0007", 1, "checkMagstripeData Error 2"},
      {"tag cut off", "7701 9F", 1, "checkMagstripeData Error 3"},
      {"length that does not parse", "7703 9F368B", 1, "checkMagstripeData Error 4"},
      {"wrong length", "7704 9F3601 07", 1, "checkMagstripeData Error 5"},
      {"object past the template", "7704 9F3605 07", 1, "checkMagstripeData Error 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StepRig rig;
    useKernel(rig, K5_JCB, KERNEL_TYPE_CONTACTLESS);
    rig.setTag(TAG_9F36, "0001");
    const inittest::Bytes response = fromHex(strip(c.response));
    LogCapture log;
    EXPECT_EQ(rig.read().checkMagstripeData(response.data(), static_cast<int>(response.size())), c.result);
    if (*c.log != '\0') {
      EXPECT_TRUE(log.contains(c.log));
    }
    if (c.result == 0) {
      EXPECT_EQ(rig.tag(TAG_9F36), "0007");  // a card value already there is overwritten
    }
  }
}

TEST(RecordCheck, ExpressPayProprietaryTags) {
  StepRig rig;
  useKernel(rig, K4_AE, KERNEL_TYPE_CONTACTLESS);
  for (unsigned tag : {0xBF10u, 0xBF1Fu, 0x9F50u, 0x9F7Fu, 0xBF50u, 0xBF6Fu}) {
    EXPECT_EQ(rig.read().isC4ProprietaryTag(tag), 1) << std::hex << tag;
  }
  for (unsigned tag : {0xBF0Fu, 0xBF20u, 0x9F4Fu, 0x9F80u, 0xBF4Fu, 0xBF70u}) {
    EXPECT_EQ(rig.read().isC4ProprietaryTag(tag), 0) << std::hex << tag;
  }
  useKernel(rig, K3_VISA, KERNEL_TYPE_CONTACTLESS);
  EXPECT_EQ(rig.read().isC4ProprietaryTag(0xBF10), 0);
}

TEST(RecordCheck, TransactionDateAgainstTheCardsDate) {
  struct Case {
    const char* transactionDate;
    const char* cardDate;
    int notLater;
  };
  const Case cases[] = {
      {"250101", "251231", 1}, {"251231", "251231", 1}, {"260101", "251231", 0},
      {"491231", "500101", 0},  // 2049 is later than 1950
      {"500101", "491231", 1},  // 1950 is not later than 2049
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.transactionDate) + " / " + c.cardDate);
    StepRig rig;
    rig.setTag(TAG_9A, c.transactionDate);
    const inittest::Bytes card = fromHex(c.cardDate);
    EXPECT_EQ(rig.read().compareTransactionDate(card.data()), c.notLater);
  }
}

}  // namespace
