// Enciphered offline PIN with the ICC public key taken from the store (as key recovery leaves it):
// GET CHALLENGE, the block 7F | PIN block | challenge | padding from the secure module, RSA under
// the ICC key. The card side deciphers with the private key through OpenSSL and checks the block.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CardCrypto.h"
#include "OfflinePinTestSupport.h"
#include "common/KernelEnvironment.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"
#include "support/ScopedKernelEnvironment.h"
#include "tolvexan_sim.h"

namespace {

using pintest::Bytes;
using pintest::fromHex;
using pintest::TestKeySet;
using risktest::ScriptedCard;
using risktest::toHex;

const std::string kChallenge = "1122334455667788";

const vcard::RsaKey& iccKey() {
  static const vcard::RsaKey key = vcard::generateRsaKey(1024, 3);
  return key;
}

// What the card received in its enciphered VERIFY, deciphered.
struct Received {
  std::vector<Bytes> plain;
  int challenges = 0;
};

std::shared_ptr<vcard::Card> encipheringCard(Received* received, std::string challengeAnswer = kChallenge + "9000") {
  return std::make_shared<ScriptedCard>([received, challengeAnswer](const std::string& command) -> std::string {
    if (command == "80CA9F1700") return "9F1701039000";
    if (command == "0084000000") {
      ++received->challenges;
      return challengeAnswer;
    }
    if (command.rfind("00200088", 0) == 0) {
      const Bytes data = fromHex(command.substr(10));
      if (data.size() != iccKey().modulus.size()) return "6700";
      const Bytes plain = vcard::rsaPrivate(iccKey(), data);
      received->plain.push_back(plain);
      const bool wellFormed = plain.size() == data.size() && plain[0] == 0x7F &&
                              toHex(Bytes(plain.begin() + 9, plain.begin() + 17)) == kChallenge;
      if (!wellFormed) return "6A80";
      return toHex(Bytes(plain.begin() + 1, plain.begin() + 9)) == "241234FFFFFFFFFF" ? "9000" : "63C2";
    }
    return "6D00";
  });
}

// The ICC key as key recovery stores it; the chain above it counts as recovered.
void storeIccKey(risktest::StepRig& rig, const Bytes& modulus) {
  EMVDataControl& data = rig.data();
  data.selectedCapk.modullength = 1;
  const uint8_t issuerKeyMarker = 0x01;
  data.issuerPK.assign(&issuerKeyMarker, 1);
  data.iccPK.assign(modulus.data(), modulus.size());
  rig.setTag(TAG_9F47, toHex(iccKey().publicExponent));
}

void runEncipheredPin(risktest::StepRig& rig, std::shared_ptr<vcard::Card> card, const char* digits = "1234") {
  ASSERT_TRUE(rig.insert(std::move(card)));
  pintest::setUpPurchase(rig, "0400");
  storeIccKey(rig, iccKey().modulus);
  tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, digits);
  rig.verify().execute();
  if (rig.info() == EMV_OFFLINE_PIN) rig.verify().processOfflinePIN();
}

bool noOsRandom(uint8_t*, size_t) { return false; }

TEST(OfflinePinEncipheredTest, IccKeyEnciphersPinBlockChallengeAndSecureModulePadding) {
  TestKeySet keys;
  risktest::StepRig rig;
  Bytes padding(111);
  for (size_t i = 0; i < padding.size(); ++i) padding[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_EQ(tvx_sim_random_fixed(padding.data(), static_cast<int>(padding.size())), 0);
  Received received;
  runEncipheredPin(rig, encipheringCard(&received));
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
  EXPECT_EQ(rig.cvmResults(), "040002");
  ASSERT_EQ(received.plain.size(), 1u);
  const Bytes& plain = received.plain[0];
  ASSERT_EQ(plain.size(), 128u);
  EXPECT_EQ(toHex(Bytes(plain.begin(), plain.begin() + 17)), "7F241234FFFFFFFFFF" + kChallenge);
  EXPECT_EQ(Bytes(plain.begin() + 17, plain.end()), padding) << "the padding is the secure module's";
}

TEST(OfflinePinEncipheredTest, WrongPinUnderTheIccKeyIsRetried) {
  TestKeySet keys;
  risktest::StepRig rig;
  Received received;
  tvx_sim_pinpad_queue_answer(TVX_SIM_PIN_DIGITS, "4321");
  tvx_sim_pinpad_queue_answer(TVX_SIM_PIN_DIGITS, "1234");
  ASSERT_TRUE(rig.insert(encipheringCard(&received)));
  pintest::setUpPurchase(rig, "0400");
  storeIccKey(rig, iccKey().modulus);
  rig.verify().execute();
  rig.verify().processOfflinePIN();
  EXPECT_EQ(rig.cvmResults(), "040002");
  EXPECT_EQ(received.challenges, 2) << "each VERIFY gets a challenge of its own";
  ASSERT_EQ(received.plain.size(), 2u);
  EXPECT_EQ(toHex(Bytes(received.plain[0].begin() + 1, received.plain[0].begin() + 9)), "244321FFFFFFFFFF");
}

TEST(OfflinePinEncipheredTest, WithoutTheSecureModuleThePaddingComesFromTheOperatingSystem) {
  TestKeySet keys;
  risktest::StepRig rig;
  const Bytes fixed(111, 0x5A);
  tvx_sim_random_fixed(fixed.data(), static_cast<int>(fixed.size()));
  tvx_sim_fail_next(TVX_SIM_OP_HSM_RANDOM, -1, 0);
  Received received;
  runEncipheredPin(rig, encipheringCard(&received));
  tvx_sim_fail_next(TVX_SIM_OP_HSM_RANDOM, 0, 0);
  EXPECT_EQ(rig.cvmResults(), "040002");
  ASSERT_EQ(received.plain.size(), 1u);
  EXPECT_NE(Bytes(received.plain[0].begin() + 17, received.plain[0].end()), fixed);
}

struct RefusalCase {
  const char* name;
  std::string challengeAnswer;
  bool hsmFails;
  bool osFails;
  bool dropExponent;
  int modulusLength;  // 0: the real key
  int challenges;
};

TEST(OfflinePinEncipheredTest, RefusalsFailTheRuleWithoutVerify) {
  const std::vector<RefusalCase> cases = {
      {"GET CHALLENGE answered 6D00", "6D00", false, false, false, 0, 1},
      {"GET CHALLENGE of 4 bytes", "112233449000", false, false, false, 0, 1},
      {"no random source at all", kChallenge + "9000", true, true, false, 0, 1},
      {"no ICC key exponent (9F47)", kChallenge + "9000", false, false, true, 0, 0},
      {"a key too short for the block", kChallenge + "9000", false, false, false, 16, 0},
  };
  TestKeySet keys;
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedKernelEnvironment environment;
    if (c.osFails) environment->osRandom = noOsRandom;
    risktest::StepRig rig;
    Received received;
    ASSERT_TRUE(rig.insert(encipheringCard(&received, c.challengeAnswer)));
    pintest::setUpPurchase(rig, "0400");
    storeIccKey(rig, c.modulusLength == 0 ? iccKey().modulus : Bytes(static_cast<size_t>(c.modulusLength), 0xC1));
    if (c.dropExponent) rig.removeTag(TAG_9F47);
    if (c.hsmFails) tvx_sim_fail_next(TVX_SIM_OP_HSM_RANDOM, -1, 0);
    tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "1234");
    rig.verify().execute();
    if (rig.info() == EMV_OFFLINE_PIN) rig.verify().processOfflinePIN();
    tvx_sim_fail_next(TVX_SIM_OP_HSM_RANDOM, 0, 0);
    EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
    EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
    EXPECT_EQ(rig.cvmResults(), "040001");
    EXPECT_EQ(rig.tvr(), "0000800000");
    EXPECT_EQ(received.challenges, c.challenges);
    EXPECT_TRUE(received.plain.empty());
  }
}

}  // namespace
