#include "support/RiskStepRig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/TLVFORMAT.h"
#include "store/TlvCursor.h"
#include "tolvexan_sim.h"

namespace risktest {

StepRig::StepRig(EMVDataControl* data, SmartCard* card) {
  steptest::resetStandIn(SCARD_PROTOCOL_T1);
  char pattern[] = "/tmp/risk-rig-XXXXXX";
  const char* made = mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  directory_ = made != nullptr ? made : "/tmp";
  environment_->transactionLogPath = directory_ + "/emv.log";

  if (data == nullptr) {
    ownData_ = std::make_unique<EMVDataControl>();
    data = ownData_.get();
  } else {
    // A store that outlives the rig keeps its tables from one test to the next; each test starts
    // without an exception file and with zero terminal parameters.
    data->exceptionFileList.count = 0;
    data->termParamsConfig = TerminalParams{};
    data->initTransactionData();
    // Zeroed after initTransactionData, so nothing that call leaves in termParams reaches the
    // test.
    data->termParams = TerminalParams{};
  }
  if (card == nullptr) {
    ownCard_ = std::make_unique<SmartCard>(nullptr);
    card = ownCard_.get();
  }
  data_ = data;
  card_ = card;
  data_->kernelID = 0;
  data_->kernalType = KERNEL_TYPE_CONTACT;
  data_->pbocProcessPath = PBOC_PATH;
  buildLog();
  restrict_ = std::make_unique<ProcessRestrict>(card_, data_);
  verify_ = std::make_unique<CardHolderVerify>(card_, data_);
}

StepRig::~StepRig() {
  // Closed while the card object is still alive; the steps then go before the log, card and store
  // whose pointers they were given. With a caller's store or card the own pointer is null and its
  // reset does nothing.
  card_->Close(READER_BOTH);
  risk_.reset();
  verify_.reset();
  restrict_.reset();
  log_.reset();
  ownCard_.reset();
  ownData_.reset();
  steptest::resetStandIn(SCARD_PROTOCOL_T1);
  std::remove((directory_ + "/emv.log").c_str());
  rmdir(directory_.c_str());
}

// risk_ was given a raw pointer to the old log, so it goes before that log is replaced. References
// a test took earlier from log() or risk() dangle afterwards.
void StepRig::buildLog() {
  risk_.reset();
  log_ = std::make_unique<LogData>();
  risk_ = std::make_unique<TerminalRiskManage>(card_, data_, log_.get());
}

bool StepRig::insert(std::shared_ptr<vcard::Card> card) {
  vcard_ = card;
  // The store's kernel type stays as the rig (or the kernel) set it.
  return steptest::presentCard(*card_, nullptr, steptest::Reader::ContactT1, std::move(card));
}

bool StepRig::selectAndRead(const std::string& aid) {
  const Bytes name = fromHex(aid);
  if (card_->selectApplication(name.data(), 0, static_cast<int>(name.size()), 1) != 1 ||
      card_->m_Sw1 != 0x90) {
    ADD_FAILURE() << "SELECT " << aid << " refused";
    return false;
  }
  const uint8_t pdolData[] = {0x83, 0x00};
  if (card_->getProcessingOptions(pdolData, 0, 2) != 1 || card_->m_Sw1 != 0x90) {
    ADD_FAILURE() << "GET PROCESSING OPTIONS refused";
    return false;
  }
  Bytes aip;
  Bytes afl;
  TlvItem item;
  TlvCursor response(card_->m_Resp, static_cast<size_t>(card_->m_RespLen));
  if (response.next(&item) != TlvStatus::Ok) {
    ADD_FAILURE() << "GET PROCESSING OPTIONS answer unreadable";
    return false;
  }
  // Format 80 has no inner tags: 80 06 1800 08010100 gives AIP 1800 and AFL 08010100, and a length
  // of 2 leaves the AFL empty. Both are copied, as readRecord puts its answers in the same m_Resp.
  if (item.tag == 0x80 && item.length >= 2) {
    aip.assign(item.value, item.value + 2);
    afl.assign(item.value + 2, item.value + item.length);
  } else if (item.tag == 0x77) {
    TlvItem inner;
    if (tlvFind(item.value, item.length, 0x82, &inner)) aip.assign(inner.value, inner.value + inner.length);
    if (tlvFind(item.value, item.length, 0x94, &inner)) afl.assign(inner.value, inner.value + inner.length);
  }
  EXPECT_EQ(data_->putTagData(TAG_82, aip.data(), static_cast<int>(aip.size())), 1);
  if (!afl.empty()) {
    EXPECT_EQ(data_->putTagData(TAG_94, afl.data(), static_cast<int>(afl.size())), 1);
  }

  // Each four-byte entry has the SFI in its top five bits, then the first and last record: 10 01
  // 03 00 reads records 1 to 3 of SFI 2. The fourth byte isn't used here. record is an int so that
  // a last record of FF ends the loop instead of wrapping.
  for (size_t entry = 0; entry + 4 <= afl.size(); entry += 4) {
    const uint8_t sfi = static_cast<uint8_t>(afl[entry] >> 3);
    for (int record = afl[entry + 1]; record <= afl[entry + 2]; ++record) {
      if (card_->readRecord(sfi, static_cast<uint8_t>(record)) != 1 || card_->m_Sw1 != 0x90) {
        ADD_FAILURE() << "READ RECORD " << static_cast<int>(sfi) << "/" << record << " refused";
        return false;
      }
      TlvCursor outer(card_->m_Resp, static_cast<size_t>(card_->m_RespLen));
      TlvItem templ;
      if (outer.next(&templ) != TlvStatus::Ok || templ.tag != 0x70) {
        ADD_FAILURE() << "record " << static_cast<int>(sfi) << "/" << record << " is not a 70 template";
        return false;
      }
      TlvCursor inner(templ.value, templ.length);
      TlvItem object;
      while (inner.next(&object) == TlvStatus::Ok) {
        data_->storeIccTlv(object.raw, static_cast<int>(object.rawLength));
      }
    }
  }
  clearCommands();
  return true;
}

void StepRig::setTag(int index, const std::string& hex) {
  const Bytes bytes = fromHex(hex);
  EXPECT_EQ(data_->putTagData(index, bytes.data(), static_cast<int>(bytes.size())), 1)
      << "tag index " << index << " refused " << hex;
}

void StepRig::removeTag(int index) { data_->removeTag(index); }

std::string StepRig::tag(int index) const { return steptest::tagHex(*data_, index); }

// Only the contact reader is used: the commands of its transmit calls.
std::vector<std::string> StepRig::commands() const { return steptest::sentCommands(true); }

void StepRig::clearCommands() { steptest::clearSentCommands(); }

// A failed ASSERT returns from this method alone: after a wrong field length the file isn't
// written and the log isn't rebuilt, yet the calling test runs on.
void StepRig::writeLog(const std::vector<LogEntry>& entries) {
  uint8_t image[LogData::kFileSize] = {};
  image[0] = static_cast<uint8_t>(entries.size());
  image[1] = static_cast<uint8_t>(entries.size());
  for (size_t k = 0; k < entries.size() && k < LogData::kRecordCount; ++k) {
    uint8_t* record = image + 2 + LogData::kRecordSize * k;
    const Bytes pan = fromHex(entries[k].pan);
    const Bytes amount = fromHex(entries[k].amount);
    const Bytes date = fromHex(entries[k].date);
    ASSERT_EQ(pan.size(), 10u);
    ASSERT_EQ(amount.size(), 6u);
    ASSERT_EQ(date.size(), 3u);
    std::memcpy(record, pan.data(), 10);
    record[10] = entries[k].psn;
    std::memcpy(record + 11, amount.data(), 6);
    std::memcpy(record + 17, date.data(), 3);
  }
  FILE* file = std::fopen(environment_->transactionLogPath.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(image, 1, sizeof image, file), sizeof image);
  // Closed first so that the buffered bytes are in the file when the new log is built.
  std::fclose(file);
  buildLog();
}

}  // namespace risktest
