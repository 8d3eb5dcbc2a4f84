// The list-of-AIDs method's own rules (a blocked card answering a card log query, the preferred
// name's code table), the contactless fall-back switch, and the D-PAS checks of final selection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApplicationSelectRig.h"
#include "store/CandidateList.h"
#include "store/EmvConstants.h"
#include "support/LogCapture.h"

namespace {

using selecttest::fromHex;
using selecttest::Reader;
using selecttest::ScriptCard;
using selecttest::SelectionRig;

bool isDirectory(const std::string& command) {
  return command.find("5041592E5359532E4444463031") != std::string::npos;
}

// FCI of A0000000031010, label VISA.
const char* const kFciVisa = "6F118407A0000000031010A506500456495341";

// 6A81 to a later terminal AID: the application becomes a candidate only for the card log queries
// (9C 0A, 0C), and then goes on to its final SELECT.
TEST(AidList, BlockedCardAnswerServesCardLogQueries) {
  struct Case {
    uint8_t transType;
    bool candidate;
  } cases[] = {{0x0A, true}, {0x0C, true}, {0x00, false}};
  for (Reader reader : {Reader::ContactT1, Reader::Contactless}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(selecttest::readerName(reader)) + " 9C " + std::to_string(c.transType));
      LogCapture log;
      SelectionRig rig;
      ASSERT_TRUE(rig.present(reader, std::make_shared<ScriptCard>(reader, [](const std::string& command) {
        if (isDirectory(command)) return std::string("6A82");
        if (command.find("A0000000031010") != std::string::npos) return std::string(kFciVisa) + "6A81";
        return std::string("6A82");
      })));
      rig.setAids({{"A0000000041010"}, {"A0000000031010"}});
      rig.data().setTransactionType(c.transType);
      rig.step().execute();
      const std::vector<std::string> sent = rig.commands();
      // PPSE/PSE, both terminal AIDs, and the final SELECT of the candidate when there is one
      EXPECT_EQ(sent.size(), c.candidate ? 4u : 3u);
      EXPECT_EQ(log.contains("store app for TRANS_CARD_RECORD"), c.candidate);
      EXPECT_EQ(rig.data().getProcessStatus(), PROCESS_STATUS_ERROR);
    }
  }
}

// The preferred name is kept only with an issuer code table index of 01 to 16 (hex).
TEST(AidList, PreferredNameNeedsAKnownCodeTable) {
  struct Case {
    const char* codeTable;  // 9F11 bytes in A5, "" for none
    int kept;
  } cases[] = {{"9F110116", 1}, {"9F110117", 0}, {"", 0}, {"9F110101", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeTable);
    const std::string a5 = std::string("500456495341") + "9F1203414243" + c.codeTable;
    const uint8_t a5Length = static_cast<uint8_t>(a5.size() / 2);
    const uint8_t fciLength = static_cast<uint8_t>(9 + 2 + a5Length);
    const std::string fci = "6F" + selecttest::toHex(&fciLength, 1) + "8407A0000000031010A5" +
                            selecttest::toHex(&a5Length, 1) + a5 + "9000";
    SelectionRig rig;
    ASSERT_TRUE(rig.present(Reader::ContactT1, std::make_shared<ScriptCard>(Reader::ContactT1, [fci](const std::string& command) {
      return isDirectory(command) ? std::string("6A82") : fci;
    })));
    rig.setAids({{"A0000000031010"}});
    rig.step().execute();
    ASSERT_EQ(rig.data().candidateCount, 1);
    const CandidateRecord& record = rig.data().candidateList[0].record;
    EXPECT_EQ(record.preferredNamePresent, c.kept);
    EXPECT_EQ(record.labelPresent, 1);
  }
}

// A contactless PPSE failure other than 6A82 ends selection, unless the terminal asks for the list
// of AIDs after every PPSE failure (kernel attribute byte 2 bit 80).
TEST(ContactlessFallBack, KernelAttributeDecides) {
  for (bool fallBack : {false, true}) {
    SCOPED_TRACE(fallBack ? "attribute set" : "attribute clear");
    SelectionRig rig;
    ASSERT_TRUE(rig.present(Reader::Contactless, std::make_shared<ScriptCard>(Reader::Contactless, [](const std::string& command) {
      if (isDirectory(command)) return std::string("6985");
      return std::string("6F0B8407A0000000041010A5009000");
    })));
    rig.setAids({{"A0000000041010"}});
    if (fallBack) rig.data().kernelAttr[1] |= 0x80;
    rig.step().execute();
    const std::vector<std::string> sent = rig.commands();
    if (fallBack) {
      ASSERT_EQ(sent.size(), 3u);  // PPSE, the terminal AID, the final SELECT
      EXPECT_EQ(rig.data().getProcessInfo(), EMV_APP_SELECTED);
    } else {
      EXPECT_EQ(sent.size(), 1u);
      EXPECT_EQ(rig.data().getProcessInfo(), ERR_SELECT_FAILED);
      EXPECT_EQ(rig.tag(TAG_DF8115).substr(6, 4), "6985");
    }
  }
}

// ---- D-PAS final selection -----------------------------------------------------------------------

// A contactless D-PAS card whose two candidates answer with the given FCIs.
class DpasSelection : public ::testing::Test {
 protected:
  void start(std::string first, std::string second) {
    ASSERT_TRUE(rig_.present(Reader::Contactless, std::make_shared<ScriptCard>(Reader::Contactless, [=](const std::string& c) {
      return c.find("A0000001524010") != std::string::npos ? first : second;
    })));
    rig_.setAids({{"A0000001524010"}, {"A0000001523010"}});
    rig_.data().bAppSelectedFromContactlessAidList = 1;
    for (const char* aid : {"A0000001524010", "A0000001523010"}) {
      const selecttest::Bytes bytes = fromHex(aid);
      ASSERT_EQ(saveToCandidateAID(&rig_.data(), rig_.data().candidateCount, bytes.data(), 7, 0, 0, 0, nullptr, 0, 0,
                                   nullptr, 0, 0, 0),
                1);
    }
    rig_.data().selectedCandidate = 0;
  }
  // An FCI with label D, the PDOL and a BF0C of 9F7D 0100 when version is set.
  static std::string fci(const std::string& aid, const std::string& pdol, bool version) {
    auto tlv = [](const std::string& tag, const std::string& value) {
      const uint8_t n = static_cast<uint8_t>(value.size() / 2);
      return tag + selecttest::toHex(&n, 1) + value;
    };
    std::string a5 = tlv("50", "44") + tlv("9F38", pdol);
    if (version) a5 += tlv("BF0C", tlv("9F7D", "0100"));
    return tlv("6F", tlv("84", aid) + tlv("A5", a5)) + "9000";
  }
  SelectionRig rig_;
};

const char* const kFullPdol = "9F66049F02069F03069F1A025F2A029A039C019F3704";
const char* const kPdolWithout9C = "9F66049F02069F03069F1A025F2A029A039F3704";
const char* const kPdolMsd = "9F66049F02069F03069F1A025F2A029A039C019F3701";

TEST_F(DpasSelection, PdolWithoutTransactionTypeDropsTheCandidate) {
  LogCapture log;
  start(fci("A0000001524010", kPdolWithout9C, false), fci("A0000001523010", kFullPdol, false));
  rig_.step().selectOneApp();
  EXPECT_TRUE(log.contains("D-PAS PDOL Missing data"));
  EXPECT_EQ(rig_.candidateAids(), std::vector<std::string>{"A0000001523010"});
  EXPECT_EQ(rig_.data().kernelID.load(), K6_DPAS);
  EXPECT_EQ(rig_.tag(TAG_84), "A0000001523010");
}

// With MSD in the TTQ and 9F7D in BF0C the path becomes MSD and the PDOL must ask for a one-byte
// unpredictable number.
TEST_F(DpasSelection, MsdPathWithOneByteUnpredictableNumber) {
  start(fci("A0000001524010", kPdolMsd, true), "6A82");
  rig_.data().ttq[0] = 0x80;
  rig_.step().selectOneApp();
  EXPECT_EQ(rig_.data().pbocProcessPath.load(), MSD_PATH);
  EXPECT_EQ(rig_.data().getProcessInfo(), EMV_APP_SELECTED);
  EXPECT_EQ(rig_.tag(TAG_84), "A0000001524010");
  EXPECT_EQ(rig_.tag(TAG_9F7D), "0100");
}

TEST_F(DpasSelection, MsdPathWithFourByteUnpredictableNumberDropped) {
  LogCapture log;
  start(fci("A0000001524010", kFullPdol, true), "6A82");
  rig_.data().ttq[0] = 0x80;
  rig_.step().selectOneApp();
  EXPECT_TRUE(log.contains("m_EmvData->pbocProcessPath = MSD_PATH"));
  EXPECT_TRUE(log.contains("D-PAS MSD, Missing 9F3701"));
  EXPECT_EQ(rig_.data().candidateCount, 0);
  EXPECT_EQ(rig_.data().getProcessStatus(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig_.data().getProcessInfo(), ERR_CONTACTLESS_TERMINATED);
}

}  // namespace
