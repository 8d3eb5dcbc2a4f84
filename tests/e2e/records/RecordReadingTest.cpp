// Initiation and record reading against virtual cards loaded from profile files by the stand-in
// driver, on a T=0 and a T=1 contact card and on a contactless card: the exact APDUs, the data
// objects stored and the static data for authentication. The expected static data are assembled
// here from the records as the card itself gives them to a plain READ RECORD.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "InitialApplicationTestRig.h"
#include "steps/selection/AppConfig.h"
#include "store/TLVFORMAT.h"
#include "support/LogCapture.h"
#include "vcard/Card.h"

namespace {

using inittest::Bytes;
using inittest::fromHex;
using inittest::Reader;
using inittest::StepRig;
using inittest::toHex;

const std::string kAid = "A0000000031010";

std::string profilePath(const std::string& name) { return std::string(RECORD_PROFILE_DIR) + "/" + name; }

// The answer of the card of a profile to a command, data and status word, through the card object
// alone (no kernel code); GET RESPONSE is asked for as a T=0 card requires.
class DirectCard {
 public:
  DirectCard(const std::string& path, vcard::Interface where) {
    std::string error;
    card_ = vcard::loadCardProfile(path, error);
    EXPECT_NE(card_, nullptr) << error;
    if (card_ != nullptr) card_->powerOn(where);
  }

  Bytes send(const std::string& hex) {
    const Bytes command = fromHex(hex);
    Bytes answer = card_->transmit(command.data(), command.size());
    Bytes data;
    while (answer.size() >= 2 && (answer[answer.size() - 2] == 0x61 || answer[answer.size() - 2] == 0x6C)) {
      const uint8_t sw1 = answer[answer.size() - 2];
      const uint8_t sw2 = answer[answer.size() - 1];
      data.insert(data.end(), answer.begin(), answer.end() - 2);
      Bytes next = sw1 == 0x61 ? Bytes{0x00, 0xC0, 0x00, 0x00, sw2} : command;
      if (sw1 == 0x6C) next.back() = sw2;
      answer = card_->transmit(next.data(), next.size());
    }
    data.insert(data.end(), answer.begin(), answer.end());
    return data;
  }

  // Record (sfi, number) as the card answers READ RECORD, without the status word.
  Bytes record(int sfi, int number) {
    const uint8_t command[5] = {0x00, 0xB2, static_cast<uint8_t>(number), static_cast<uint8_t>(sfi << 3 | 4), 0x00};
    Bytes answer = send(toHex(command, 5));
    EXPECT_GE(answer.size(), 2u);
    EXPECT_EQ(answer[answer.size() - 2], 0x90);
    answer.resize(answer.size() - 2);
    return answer;
  }

 private:
  std::unique_ptr<vcard::Card> card_;
};

// The value of a record template 70 (one or two length bytes).
Bytes templateValue(const Bytes& record) {
  EXPECT_GE(record.size(), 2u);
  EXPECT_EQ(record[0], 0x70);
  const size_t header = record[1] == 0x81 ? 3 : 2;
  return Bytes(record.begin() + static_cast<std::ptrdiff_t>(header), record.end());
}

std::string readRecord(int sfi, int number) {
  const uint8_t command[5] = {0x00, 0xB2, static_cast<uint8_t>(number), static_cast<uint8_t>(sfi << 3 | 4), 0x00};
  return toHex(command, 5);
}

// Commands without the GET RESPONSE a T=0 card asks for.
std::vector<std::string> withoutGetResponse(const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  for (const std::string& c : commands) {
    if (c.rfind("00C00000", 0) != 0) out.push_back(c);
  }
  return out;
}

struct InterfaceCase {
  Reader reader;
  const char* profile;
};

class RecordsOnEachInterface : public ::testing::TestWithParam<InterfaceCase> {};

INSTANTIATE_TEST_SUITE_P(Interfaces, RecordsOnEachInterface,
                         ::testing::Values(InterfaceCase{Reader::ContactT0, "records-contact-t0.json"},
                                           InterfaceCase{Reader::ContactT1, "records-contact-t1.json"},
                                           InterfaceCase{Reader::Contactless, "records-contactless.json"}),
                         [](const auto& info) { return std::string(inittest::readerName(info.param.reader)); });

TEST_P(RecordsOnEachInterface, InitiationThenRecordsWithTheirStaticData) {
  const InterfaceCase& c = GetParam();
  const bool contactless = c.reader == Reader::Contactless;
  StepRig rig;
  ASSERT_TRUE(rig.presentProfile(c.reader, profilePath(c.profile)));

  // The selection that precedes initiation: the kernel of the AID, and the transaction data.
  CandidateRecord record{};
  record.aidPresent = 1;
  record.aidLength = 7;
  const Bytes aid = fromHex(kAid);
  std::copy(aid.begin(), aid.end(), record.aid);
  EXPECT_EQ(determineKernelId(&rig.data(), record), contactless ? K3_VISA : K0_CONTACT);
  ASSERT_EQ(rig.card().selectApplication(aid.data(), 0, static_cast<int>(aid.size()), 1), 1);
  ASSERT_EQ(rig.card().m_Sw1, 0x90);
  rig.data().setAmountAuthorised(1000);
  rig.setTag(TAG_9F37, "12345678");
  if (contactless) {
    rig.data().ttq[0] = 0x46;
    rig.setTag(TAG_9F66, "46000000");
    rig.setTag(TAG_PDOL, "9F66049F02069F3704");
  } else {
    rig.setTag(TAG_9F1A, "0840");
    rig.setTag(TAG_PDOL, "9F1A029F02069F3704");
  }
  rig.clearCommands();

  rig.init().execute();
  ASSERT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  ASSERT_EQ(rig.info(), EMV_READ_RECORD);
  EXPECT_EQ(rig.tag(TAG_82), "5C00");
  EXPECT_EQ(rig.tag(TAG_94), "080102021001010060010201");
  rig.read().execute();

  DirectCard direct(profilePath(c.profile), contactless ? vcard::Interface::Contactless : vcard::Interface::Contact);
  direct.send("00A4040007" + kAid + "00");

  // GET PROCESSING OPTIONS, then READ RECORD for each record the AFL names; a T=0 card answers
  // 6Cxx to Le 00, so each READ RECORD goes again with the record's length.
  const std::string le = c.reader == Reader::ContactT0 ? "" : "00";
  const std::string pdolData = contactless ? "46000000" "000000001000" "12345678" : "0840" "000000001000" "12345678";
  std::vector<std::string> sent = {(contactless ? "80A8000010" "830E" : "80A800000E" "830C") + pdolData + le};
  const std::pair<int, int> named[] = {{1, 1}, {1, 2}, {2, 1}, {12, 1}, {12, 2}};
  for (const auto& r : named) {
    sent.push_back(readRecord(r.first, r.second));
    if (c.reader == Reader::ContactT0) {
      char exact[3];
      std::snprintf(exact, sizeof exact, "%02X", static_cast<unsigned>(direct.record(r.first, r.second).size()));
      sent.push_back(readRecord(r.first, r.second).substr(0, 8) + exact);
    }
  }
  EXPECT_EQ(withoutGetResponse(rig.commands()), sent);
  Bytes expected = templateValue(direct.record(1, 1));
  const Bytes second = templateValue(direct.record(1, 2));
  expected.insert(expected.end(), second.begin(), second.end());
  const Bytes whole = direct.record(12, 1);  // SFI 11 to 30: tag and length included
  expected.insert(expected.end(), whole.begin(), whole.end());
  EXPECT_EQ(toHex(rig.data().staticAuthData.data, rig.data().staticAuthData.size()), toHex(expected));
  EXPECT_EQ(rig.data().bAuthDataErrFlag, 0);

  EXPECT_EQ(rig.tag(TAG_PAN), "4761739001010010");
  EXPECT_EQ(rig.tag(TAG_5F25), "200101");
  EXPECT_EQ(rig.tag(TAG_8E), "000000000000000042031E031F00");
  EXPECT_EQ(rig.tag(TAG_9F08), "absent");  // only in the static data
  EXPECT_EQ(rig.tag(TAG_9F42), "absent");  // SFI 12 record 2 is not read for data
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_READ_APP_DATA);
}

TEST(RecordRefusals, APanRepeatedInAnotherFileEndsTheReading) {
  StepRig rig;
  ASSERT_TRUE(rig.presentProfile(Reader::ContactT1, profilePath("records-duplicate-pan.json")));
  const Bytes aid = fromHex(kAid);
  ASSERT_EQ(rig.card().selectApplication(aid.data(), 0, static_cast<int>(aid.size()), 1), 1);
  rig.setTag(TAG_9F1A, "0840");
  rig.setTag(TAG_PDOL, "9F1A029F02069F3704");
  rig.clearCommands();
  LogCapture log;
  rig.init().execute();
  ASSERT_EQ(rig.info(), EMV_READ_RECORD);
  rig.read().execute();

  EXPECT_EQ(withoutGetResponse(rig.commands()).size(), 3u);  // GPO and two READ RECORD
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("checkAflRecordInfoError, TAG[5a] is not Empty"));
  EXPECT_TRUE(log.contains("readApplicationError 3"));
}

TEST(RecordRefusals, AnAflNamingSfiZeroReadsNothing) {
  StepRig rig;
  ASSERT_TRUE(rig.presentProfile(Reader::ContactT1, profilePath("records-invalid-afl.json")));
  const Bytes aid = fromHex(kAid);
  ASSERT_EQ(rig.card().selectApplication(aid.data(), 0, static_cast<int>(aid.size()), 1), 1);
  rig.clearCommands();
  LogCapture log;
  rig.init().execute();
  ASSERT_EQ(rig.info(), EMV_READ_RECORD);
  EXPECT_EQ(rig.tag(TAG_94), "00010100");
  rig.read().execute();

  EXPECT_EQ(rig.commands(), std::vector<std::string>{"80A80000028300" "00"});
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_READ_APP_DATA);
  EXPECT_TRUE(log.contains("readApplicationError 1"));
}

}  // namespace
