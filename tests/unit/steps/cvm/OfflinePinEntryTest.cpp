// One offline PIN entry on the stand-in PIN pad: the fixed call sequence, the prompts, the keys
// loaded once per CVM run, the retry through the application when it gave a key-event callback,
// the PIN pad's failures, the bypass rules and what is left behind in memory.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "OfflinePinTestSupport.h"
#include "card/PinpadBinding.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"
#include "tolvexan_sim.h"

namespace {

using pintest::Bytes;
using pintest::pinpadCalls;
using pintest::TestKeySet;
using risktest::ScriptedCard;

// A card whose PIN is 1234 with `tries` tries left; it answers VERIFY like a card does.
std::shared_ptr<vcard::Card> pinCard(int* tries, std::vector<std::string>* verified = nullptr) {
  return std::make_shared<ScriptedCard>([tries, verified](const std::string& command) -> std::string {
    if (command == "80CA9F1700") {
      char answer[16];
      std::snprintf(answer, sizeof answer, "9F1701%02X9000", *tries);
      return answer;
    }
    if (command.rfind("00200080", 0) == 0) {
      if (verified != nullptr) verified->push_back(command.substr(10));
      if (*tries == 0) return "6983";
      if (command.substr(10) == "241234FFFFFFFFFF") return "9000";
      --*tries;
      char answer[8];
      std::snprintf(answer, sizeof answer, "63C%X", *tries);
      return answer;
    }
    return "6D00";
  });
}

// A text as the call record quotes it: bytes above 7F as \xHH.
std::string recordQuoted(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

// The text of every pinpad_show_text call, as the call record quotes it.
std::vector<std::string> promptsShown() {
  std::vector<std::string> prompts;
  for (const std::string& line : pinpadCalls()) {
    if (line.rfind("pinpad_show_text(0, ", 0) == 0) {
      const size_t start = line.find('"');
      const size_t end = line.rfind('"');
      prompts.push_back(start != std::string::npos && end > start ? line.substr(start + 1, end - start - 1) : line);
    }
  }
  return prompts;
}

size_t callsNamed(const std::string& name) {
  size_t n = 0;
  for (const std::string& line : pinpadCalls()) n += line.rfind(name + "(", 0) == 0;
  return n;
}

void startPinRule(risktest::StepRig& rig, std::shared_ptr<vcard::Card> card, const std::string& rules = "0100") {
  ASSERT_TRUE(rig.insert(std::move(card)));
  pintest::setUpPurchase(rig, rules);
  tvx_sim_record_clear();
  rig.verify().execute();
}

TEST(OfflinePinEntryTest, OneEntryCallsThePinPadInItsFixedOrder) {
  TestKeySet keys;
  risktest::StepRig rig;
  int tries = 3;
  startPinRule(rig, pinCard(&tries));
  ASSERT_EQ(rig.info(), EMV_OFFLINE_PIN);
  tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "1234");
  tvx_sim_record_clear();
  rig.verify().processOfflinePIN();
  EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);

  std::vector<std::string> names;
  for (const std::string& line : pinpadCalls()) names.push_back(line.substr(0, line.find('(')));
  const std::vector<std::string> expected = {
      "pinpad_open", "pinpad_set_pin_length", "pinpad_set_flag_allow_bypass_pin", "pinpad_update_master_key",
      "pinpad_update_user_key", "pinpad_select_key", "pinpad_show_text", "pinpad_calculate_pin_block",
      "pinpad_close"};
  EXPECT_EQ(names, expected);
  const std::vector<std::string> calls = pinpadCalls();
  ASSERT_EQ(calls.size(), expected.size());
  EXPECT_EQ(calls[1].rfind("pinpad_set_pin_length(12, 1) =", 0), 0u) << calls[1];
  EXPECT_EQ(calls[2].rfind("pinpad_set_flag_allow_bypass_pin(1) =", 0), 0u) << calls[2];
  EXPECT_EQ(calls[3].rfind("pinpad_update_master_key(9, ", 0), 0u) << calls[3];
  EXPECT_NE(calls[3].find(" = 0"), std::string::npos) << calls[3];
  EXPECT_EQ(calls[4].rfind("pinpad_update_user_key(9, 0, ", 0), 0u) << calls[4];
  EXPECT_NE(calls[4].find(" = 0"), std::string::npos) << calls[4];
  EXPECT_EQ(calls[5].rfind("pinpad_select_key(2, 9, 0, 0) = 0", 0), 0u) << calls[5];
  EXPECT_NE(calls[7].find("\"0000000000000000\", 16, ptr, 8, 60000, 0) = 8"), std::string::npos) << calls[7];
  EXPECT_FALSE(pinpadBound()) << "every close unbinds the driver library";
}

TEST(OfflinePinEntryTest, KeyEventCallbackHandsAWrongPinBackToTheApplication) {
  static std::atomic<int> keyEvents{0};
  TestKeySet keys;
  risktest::StepRig rig;
  rig.verify().setPinpadCallback([](int, int) { ++keyEvents; });
  int tries = 3;
  startPinRule(rig, pinCard(&tries));
  tvx_sim_pinpad_queue_answer(TVX_SIM_PIN_DIGITS, "1111");
  tvx_sim_pinpad_queue_answer(TVX_SIM_PIN_DIGITS, "1234");
  tvx_sim_record_clear();
  rig.verify().processOfflinePIN();
  EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
  EXPECT_EQ(rig.info(), EMV_OFFLINE_PIN);
  EXPECT_EQ(callsNamed("pinpad_set_pinblock_callback"), 1u);
  EXPECT_EQ(callsNamed("pinpad_update_master_key"), 1u);
  tvx_sim_wait_idle(2000);
  EXPECT_EQ(keyEvents.load(), 5) << "four digits and Enter reach the application's callback";

  // The next pass: the PIN pad is opened again, its keys are only selected.
  tvx_sim_record_clear();
  rig.verify().processOfflinePIN();
  EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
  EXPECT_EQ(rig.cvmResults(), "010002");
  EXPECT_EQ(callsNamed("pinpad_open"), 1u);
  EXPECT_EQ(callsNamed("pinpad_update_master_key"), 0u);
  EXPECT_EQ(callsNamed("pinpad_update_user_key"), 0u);
  EXPECT_EQ(callsNamed("pinpad_select_key"), 1u);
  rig.verify().setPinpadCallback(nullptr);
}

struct PromptCase {
  const char* name;
  const char* country;   // 9F1A
  int tries;             // the card's try counter at the start
  const char* symbol;    // currency symbol the application set
  const char* amount;    // 9F02
  std::vector<std::string> prompts;  // one per entry: a wrong PIN first, then the right one
};

TEST(OfflinePinEntryTest, Prompts) {
  const std::vector<PromptCase> cases = {
      {"amount alone", "0840", 3, "", "000000012345", {"123.45", "123.45"}},
      {"amount with the currency symbol", "0840", 3, "USD", "000000012345", {"USD 123.45", "USD 123.45"}},
      {"a twelve-digit amount does not wrap", "0840", 3, "", "999999999999", {"9999999999.99", "9999999999.99"}},
      {"last try from the start", "0840", 1, "USD", "000000012345", {"LAST 1 CHANCE"}},
      {"last try after a wrong PIN", "0840", 2, "", "000000000100", {"1.00", "LAST 1 CHANCE"}},
      {"Israel: enter PIN, then PIN incorrect", "0376", 3, "", "000000012345",
       {"הכנס קוד סודי", "קוד סודי לא תקין"}},
      {"Israel: last attempt", "0376", 2, "", "000000012345", {"הכנס קוד סודי", "ניסיון אחרון"}},
  };
  TestKeySet keys;
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    risktest::StepRig rig;
    int tries = c.tries;
    ASSERT_TRUE(rig.insert(pinCard(&tries)));
    pintest::setUpPurchase(rig, "0100");
    rig.setTag(TAG_9F1A, c.country);
    rig.setTag(TAG_9F02, c.amount);
    std::memset(rig.data().currencySymbol, 0, sizeof rig.data().currencySymbol);
    std::memcpy(rig.data().currencySymbol, c.symbol, std::strlen(c.symbol));
    if (c.prompts.size() > 1) tvx_sim_pinpad_queue_answer(TVX_SIM_PIN_DIGITS, "1111");
    tvx_sim_pinpad_queue_answer(TVX_SIM_PIN_DIGITS, "1234");
    rig.verify().execute();
    tvx_sim_record_clear();
    rig.verify().processOfflinePIN();
    EXPECT_EQ(rig.cvmResults(), "010002");
    std::vector<std::string> expected;
    for (const std::string& prompt : c.prompts) expected.push_back(recordQuoted(prompt));
    EXPECT_EQ(promptsShown(), expected);
  }
}

struct FailureCase {
  const char* name;
  void (*arrange)();
  bool withKeys;
  const char* cvmResults;
  const char* tvr;
  bool closed;  // the PIN pad was opened and is closed again
};

TEST(OfflinePinEntryTest, PinPadFailuresFailTheRule) {
  const std::vector<FailureCase> cases = {
      {"no PIN pad", [] { tvx_sim_pinpad_set_present(0); }, true, "010001", "0000800000", false},
      {"the PIN pad refuses the keys", [] { tvx_sim_fail_next(TVX_SIM_OP_PINPAD_KEY_LOAD, 1, 0); }, true, "010001",
       "0000800000", true},
      {"no key set configured", [] {}, false, "010001", "0000800000", true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestKeySet> keys = c.withKeys ? std::make_unique<TestKeySet>() : nullptr;
    risktest::StepRig rig;
    int tries = 3;
    std::vector<std::string> verified;
    startPinRule(rig, pinCard(&tries, &verified));
    tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "1234");
    c.arrange();
    tvx_sim_record_clear();
    rig.verify().processOfflinePIN();
    EXPECT_EQ(rig.status(), PROCESS_STATUS_CONTINUE);
    EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
    EXPECT_EQ(rig.cvmResults(), c.cvmResults);
    EXPECT_EQ(rig.tvr(), c.tvr);
    EXPECT_TRUE(verified.empty());
    EXPECT_EQ(callsNamed("pinpad_calculate_pin_block"), 0u);
    EXPECT_EQ(callsNamed("pinpad_close"), c.closed ? 1u : 0u);
    // A PIN pad that would not open is not closed: the binding stays until the next close.
    EXPECT_EQ(pinpadBound(), !c.closed);
    if (pinpadBound()) native_pinpad_close();
  }
}

// Single DES under k, deciphering one block (two-key triple DES with both halves k), by OpenSSL.
Bytes desDecipher(const Bytes& k, const Bytes& block) {
  Bytes key = k;
  key.insert(key.end(), k.begin(), k.end());
  Bytes out(16);
  int length = 0;
  int tail = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_des_ede_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, out.data(), &length, block.data(), static_cast<int>(block.size()));
  EVP_DecryptFinal_ex(ctx, out.data() + length, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(8);
  return out;
}

// A deciphering key under which the PIN pad's block for 1234 reads as a block that claims more
// PIN digits than a block carries (length nibble 13 to 15, first byte not zero).
Bytes g_overlongKey;
bool loadKeysWithOverlongBlock(OfflinePinKeySet* out) {
  *out = TestKeySet::keys();
  std::memcpy(out->pinBlockKey, g_overlongKey.data(), 8);
  return true;
}

TEST(OfflinePinEntryTest, BlockClaimingTooLongAPinIsNotSent) {
  const Bytes padBlock = pintest::pinpadBlock("1234");
  for (int seed = 1; seed < 256 && g_overlongKey.empty(); ++seed) {
    const Bytes candidate(8, static_cast<uint8_t>(seed));
    if ((desDecipher(candidate, padBlock)[0] & 0x0F) > 12) g_overlongKey = candidate;
  }
  ASSERT_FALSE(g_overlongKey.empty());
  TestKeySet keys;
  offlinePinSettings().loadKeySet = loadKeysWithOverlongBlock;
  risktest::StepRig rig;
  int tries = 3;
  std::vector<std::string> verified;
  startPinRule(rig, pinCard(&tries, &verified));
  tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "1234");
  rig.verify().processOfflinePIN();
  EXPECT_TRUE(verified.empty()) << "nothing is sent for such a block";
  EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
  EXPECT_EQ(rig.cvmResults(), "010001");
  EXPECT_EQ(rig.tvr(), "0000800000");
}

TEST(OfflinePinEntryTest, VerifyNotExchangedIsACardCommandError) {
  TestKeySet keys;
  risktest::StepRig rig;
  int tries = 3;
  startPinRule(rig, pinCard(&tries));
  tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "1234");
  tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, -1, 0);
  rig.verify().processOfflinePIN();
  tvx_sim_fail_next(TVX_SIM_OP_CONTACT_TRANSMIT, 0, 0);
  EXPECT_EQ(rig.status(), PROCESS_STATUS_ERROR);
  EXPECT_EQ(rig.info(), ERR_CARD_COMMAND);
}

TEST(OfflinePinEntryTest, BypassCountsForTheTransactionOnlyWithTheKernelAttribute) {
  TestKeySet keys;
  for (const bool attribute : {false, true}) {
    SCOPED_TRACE(attribute ? "attribute set" : "attribute clear");
    risktest::StepRig rig;
    rig.data().kernelAttr[0] = static_cast<uint8_t>(attribute ? 0x68 : 0x60);
    int tries = 3;
    // Plaintext PIN, then plaintext PIN and signature, each going on after a failure.
    startPinRule(rig, pinCard(&tries), "41004300");
    tvx_sim_pinpad_answer(TVX_SIM_PIN_NONE, "");
    rig.verify().processOfflinePIN();
    EXPECT_EQ(rig.data().bPinBypassed.load(), attribute ? 1 : 0);
    if (attribute) {
      // The second PIN rule fails at once: the walk has finished, CVM failed.
      EXPECT_EQ(rig.tvr(), "0000880000");
      EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
    } else {
      // The second PIN rule asks for the PIN again.
      EXPECT_EQ(rig.tvr(), "0000080000");
      EXPECT_EQ(rig.info(), EMV_OFFLINE_PIN);
    }
    rig.data().kernelAttr[0] = 0x60;
  }
}

TEST(OfflinePinEntryTest, TheVerifyCommandIsWipedFromTheCardReader) {
  TestKeySet keys;
  risktest::StepRig rig;
  int tries = 3;
  startPinRule(rig, pinCard(&tries));
  tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "1234");
  rig.verify().processOfflinePIN();
  ASSERT_EQ(rig.cvmResults(), "010002");
  const SmartCard& card = rig.card();
  for (size_t i = 0; i < sizeof card.m_Capdu; ++i) ASSERT_EQ(card.m_Capdu[i], 0) << "byte " << i;
}

}  // namespace
