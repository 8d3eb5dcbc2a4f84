// The parameter exports as an application loads them before its transactions: terminal parameters
// (record and TLV), AID tables and lists, and what carries into the next transaction.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ApiTestSupport.h"
#include "logs/TornTransaction.h"
#include "store/EMVDataControl.h"
#include "support/LogCapture.h"
#include "support/ScopedKernelEnvironment.h"

namespace {

// Groups the parameter tests; the helper passes the length along with the bytes, so a test can
// write its list as one hex literal.
class Parameters : public ApiTest {
 public:
  static int tlv(const Bytes& bytes) { return emv_terminal_param_set_tlv(bytes.data(), static_cast<int>(bytes.size())); }
};

TEST_F(Parameters, TerminalTlvReachesTheNextTransactionAndTheTornLog) {
  // The value 012C under DF811C is 300, the life read back from the torn log below. It applies at
  // once, while the working copy of the terminal parameters is checked after emv_trans_initialize.
  ASSERT_EQ(tlv(hex("9F1A020156 9F350122 DF811C02012C DF811D0103 EF030101")), 0);
  EXPECT_EQ(tornTransaction->getMaxLife(), 300);
  emv_trans_initialize();
  EXPECT_EQ(emvData->termParams.terminalType, 0x22) << "the working copy comes from the configuration";
  EXPECT_EQ(emvData->termParams.authorizationType, 1);
  EXPECT_EQ(value(TAG_9F1A), hex("0156"));

  // A refused list: -1, and the configuration in force stays.
  LogCapture log;
  // The first item, 9F35 with 0x21, is well formed, yet the unknown 9F99 after it refuses the
  // whole list. Terminal type 0x22 after the next initialize shows that nothing was applied
  // piecemeal.
  EXPECT_EQ(tlv(hex("9F350121 9F990100")), -1);
  EXPECT_TRUE(log.contains("invalid tag: 9f,99"));
  EXPECT_EQ(tornTransaction->getMaxLife(), 300);
  emv_trans_initialize();
  EXPECT_EQ(emvData->termParams.terminalType, 0x22);
}

// Both forms set the torn log's maximum and life: a torn record saved after the fixed record is
// counted and found again.
TEST_F(Parameters, FixedRecordReachesTheTornLog) {
  struct Case {
    const char* name;
    uint8_t maximum;  // record byte 126, DF811D
    int counted;      // records counted after six saves
  };
  const Case cases[] = {{"Two", 2, 2}, {"Five", 5, 5}, {"NineIsFive", 9, 5}, {"None", 0, 0}};
  char dir[] = "/tmp/api-torn-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ScopedKernelEnvironment environment;
  environment->tornLogPath = std::string(dir) + "/torn.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes record(127, 0);
    record[0] = 0x08;
    record[1] = 0x40;
    record[124] = 0x01;  // DF811C 012C: 300 s
    record[125] = 0x2C;
    record[126] = c.maximum;
    ASSERT_EQ(emv_terminal_param_set2(record.data(), static_cast<int>(record.size())), 0);
    EXPECT_EQ(tornTransaction->getMaxLife(), 300);
    tornTransaction->clearTornTransactionFile();
    for (int i = 0; i < 6; ++i) {
      TornTransaction_Stru r;
      std::memset(&r, 0, sizeof r);
      r.exitFalg = 1;
      r.transTime[2] = static_cast<uint8_t>(i);
      tornTransaction->saveTornTransaction(&r);
    }
    EXPECT_EQ(tornTransaction->getRecordTotal(), c.counted);
    tornTransaction->clearTornTransactionFile();
  }
  std::remove(environment->tornLogPath.c_str());
  rmdir(dir);
}

// The balance-reading amounts given as terminal parameters are configuration: every transaction
// starts with them, whatever the one before did to its copy; a list without them leaves them absent.
TEST_F(Parameters, BalanceReadingParametersOutliveTheReset) {
  ASSERT_EQ(tlv(hex("9F350122 DF810406000000001000 DF810506000000002000")), 0);
  for (int transaction = 0; transaction < 2; ++transaction) {
    SCOPED_TRACE(transaction);
    emv_trans_initialize();
    EXPECT_EQ(value(TAG_DF8104), hex("000000001000"));
    EXPECT_EQ(value(TAG_DF8105), hex("000000002000"));
    ASSERT_EQ(emvData->putTagData(TAG_DF8105, hex("000000009999").data(), 6), 1);  // the transaction's own
  }
  ASSERT_EQ(tlv(hex("9F350122 DF810406000000003000")), 0);
  emv_trans_initialize();
  EXPECT_EQ(value(TAG_DF8104), hex("000000003000"));
  EXPECT_EQ(emvData->isTagSet(TAG_DF8105), 0);
  ASSERT_EQ(tlv(hex("9F350122")), 0);
  emv_trans_initialize();
  EXPECT_EQ(emvData->isTagSet(TAG_DF8104), 0);
  EXPECT_EQ(emvData->isTagSet(TAG_DF8105), 0);
}

TEST_F(Parameters, TheShortRecordReadsFiftyThreeBytes) {
  // The call below takes no length, so the test supplies the full 127 bytes and marks offset 53,
  // the first one after the 53 bytes at offsets 0 to 52. If the call read too far, 0x99 would show
  // up in upcashTransLimit.
  Bytes record(127, 0);
  record[0] = 0x08;
  record[1] = 0x40;
  record[23] = 0x21;
  record[30] = 0;
  record[53] = 0x99;  // beyond the short record
  ASSERT_EQ(emv_terminal_param_set(record.data()), 0);
  EXPECT_EQ(emvData->termParamsConfig.terminalType, 0x21);
  EXPECT_EQ(emvData->termParamsConfig.upcashTransLimit[0], 0);
  EXPECT_EQ(value(TAG_9F1A), hex("0840"));
  // With an explicit length, 52 is one byte short of the short record and is refused; 77 covers
  // offset 53, so the 0x99 now arrives.
  EXPECT_EQ(emv_terminal_param_set2(record.data(), 52), -1);
  EXPECT_EQ(emv_terminal_param_set2(record.data(), 77), 0);
  EXPECT_EQ(emvData->termParamsConfig.upcashTransLimit[0], 0x99);
  const Bytes drl = cat({hex("01"), Bytes(41, 0)});
  EXPECT_EQ(emv_terminal_param_set_drl(drl.data(), static_cast<unsigned>(drl.size())), 0);
  EXPECT_EQ(emvData->drlEnable, 1);
  EXPECT_EQ(emv_terminal_param_set_drl(hex("00").data(), 1), 0);
}

TEST_F(Parameters, AidTablesAndLists) {
  LogCapture log;
  // Success is 1 for the two AID clears but 0 for the exception, revoked certificate and key
  // clears further down.
  EXPECT_EQ(emv_aidparam_clear(), 1);
  EXPECT_EQ(emv_contactless_aidparam_clear(), 1);
  // The entry is 10 bytes for 9F06, 4 for DF01 and 5 for 9F09, which gives the 19 in the log line
  // expected below.
  const Bytes aid = hex("9F0607A0000000031010 DF0101 00 9F090200 8C");
  EXPECT_EQ(emv_aidparam_add(aid.data(), static_cast<int>(aid.size())), 0);
  EXPECT_EQ(emv_contactless_aidparam_add(aid.data(), static_cast<int>(aid.size())), 0);
  // Adding the same entry again makes a second one: this list does not merge duplicates.
  EXPECT_EQ(emv_contactless_aidparam_add(aid.data(), static_cast<int>(aid.size())), 0);
  EXPECT_EQ(emvData->aidList.count, 1);
  EXPECT_EQ(emvData->contactlessAidList.count, 2);
  EXPECT_TRUE(log.contains("AIDPARAM_Clear"));
  EXPECT_TRUE(log.contains("EMV_AIDPARAM_Add"));
  EXPECT_TRUE(log.contains("emv_contactless_aidparam_add"));
  EXPECT_TRUE(log.contains("add aid[19]:9F0607A0000000031010DF0101009F0902008C"));

  // The add call takes no length, so the record has a fixed layout: here 19 characters and one
  // more byte, 20 in all.
  const Bytes exception = cat({text("4761739001010010FFF"), Bytes{0x01}});
  EXPECT_EQ(emv_exception_file_clear(), 0);
  EXPECT_EQ(emv_exception_file_add(exception.data()), 0);
  EXPECT_EQ(emvData->exceptionFileList.count, 1);
  EXPECT_EQ(emv_revoked_cert_clear(), 0);
  EXPECT_EQ(emv_revoked_cert_add(hex("A00000000399000001").data()), 0);
  EXPECT_EQ(emvData->revokedCertList.count, 1);

  // The tables carry over into the next transaction.
  emv_trans_initialize();
  EXPECT_EQ(emvData->aidList.count, 1);
  EXPECT_EQ(emvData->exceptionFileList.count, 1);
  // Clearing one AID table must leave the other alone, so the contactless count is still 2
  // afterwards.
  EXPECT_EQ(emv_aidparam_clear(), 1);
  EXPECT_EQ(emvData->aidList.count, 0);
  EXPECT_EQ(emvData->contactlessAidList.count, 2);
}

TEST_F(Parameters, AuthorityKeys) {
  LogCapture log;
  EXPECT_EQ(emv_capkparam_clear(), 0);
  EXPECT_TRUE(log.contains("CAPKPARAM_Clear"));
  // The lengths add up to the 35 in the log line: 8 bytes for 9F06, 4 for 9F22, 19 for DF02 and 4
  // for DF04.
  const Bytes key = cat({hex("9F0605A000000003 9F220199 DF0210"), Bytes(16, 0xC3), hex("DF040103")});
  EXPECT_EQ(emv_capkparam_add(key.data(), static_cast<int>(key.size())), 0);
  EXPECT_TRUE(log.contains("CAPKPARAM_Add ver2,dataLength = 35"));
  // The same key with a 20-byte DF03 field added is refused with its own code, -2. The count of 1
  // shows that the refusal neither drops the stored key nor adds another.
  const Bytes wrong = cat({key, hex("DF0314"), Bytes(20, 0x00)});
  EXPECT_EQ(emv_capkparam_add(wrong.data(), static_cast<int>(wrong.size())), -2);
  EXPECT_EQ(emvData->capk_num, 1);
  emv_trans_initialize();
  EXPECT_EQ(emvData->capk_num, 1) << "the keys carry over";
  EXPECT_EQ(emv_capkparam_clear(), 0);
  EXPECT_EQ(emvData->capk_num, 0);
}

}  // namespace
