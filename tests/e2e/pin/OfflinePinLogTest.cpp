// What a PIN transaction leaves in the log: every record the kernel writes during plaintext and
// enciphered offline PIN entries on a virtual card is captured, and none holds the PIN, a PIN
// block (the card's or the PIN pad's) or a key of the PIN pad's key set. (The four PIN digits alone
// are not searched for: they turn up by chance in the hexadecimal of keys and certificates.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OfflinePinTestSupport.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"
#include "support/LogCapture.h"
#include "tolvexan_sim.h"
#include "vcard/Card.h"

namespace {

using pintest::Bytes;
using pintest::toHex;

const std::string kProfile = std::string(PIN_PROFILES) + "/contact-offline-pin-icc-key.json";  // PIN 8461

TEST(OfflinePinLogTest, NoPinBlockOrKeyIsLogged) {
  pintest::TestKeySet keys;
  LogCapture logs;
  for (const std::string& rules : {std::string(), std::string("0100")}) {
    SCOPED_TRACE(rules.empty() ? "enciphered" : "plaintext");
    risktest::StepRig rig;
    pintest::readCard(rig, kProfile, rules);
    rig.setTag(TAG_9F02, "000000005000");
    tvx_sim_pinpad_queue_answer(TVX_SIM_PIN_DIGITS, "8416");  // wrong first
    tvx_sim_pinpad_queue_answer(TVX_SIM_PIN_DIGITS, "8461");
    rig.verify().execute();
    if (rig.info() == EMV_OFFLINE_PIN) rig.verify().processOfflinePIN();
    EXPECT_EQ(rig.cvmResults(), rules.empty() ? "440302" : "010002");
  }
  ASSERT_GT(logs.records().size(), 20u);
  // The VERIFY commands were logged, their data masked.
  EXPECT_TRUE(logs.contains("0020008880****")) << "enciphered VERIFY in the APDU log";
  EXPECT_TRUE(logs.contains("0020008008****************")) << "plaintext VERIFY in the APDU log";
  const OfflinePinKeySet& set = pintest::TestKeySet::keys();
  const std::vector<std::string> secrets = {
      toHex(pintest::plaintextPinBlock("8461")),
      toHex(pintest::plaintextPinBlock("8416")),
      toHex(pintest::pinpadBlock("8461")),
      toHex(pintest::pinpadBlock("8416")),
      toHex(set.masterKey, sizeof set.masterKey),
      toHex(set.userKey, sizeof set.userKey),
      std::string(reinterpret_cast<const char*>(set.masterCheckValue), sizeof set.masterCheckValue),
      toHex(set.pinBlockKey, sizeof set.pinBlockKey),
  };
  for (const LogCapture::Record& record : logs.records()) {
    for (const std::string& secret : secrets) {
      EXPECT_EQ(record.message.find(secret), std::string::npos) << secret << " in: " << record.message;
    }
  }
}

}  // namespace
