// The kernel's PIN-pad binding over the stand-in driver and over variants of it that lack one
// PIN-pad function each: binding at every open and releasing at every close, the forwarders, the
// two optional setters, a missing library and a missing required name; then a whole offline PIN
// entry on a driver without the optional bypass setter.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OfflinePinTestSupport.h"
#include "card/PinpadBinding.h"
#include "store/EmvConstants.h"
#include "support/LogCapture.h"
#include "tolvexan_sim.h"

namespace {

using pintest::pinpadCalls;

// Points the binding at another library while it lives; nothing stays bound after it.
class DriverLibrary {
 public:
  // Releases the current binding before swapping the path, so the first open made in the object's
  // scope has to bind from the new library.
  explicit DriverLibrary(const std::string& path) : saved_(pinpadBindingSettings().driverLibrary) {
    unbind();
    pinpadBindingSettings().driverLibrary = path;
  }
  // Runs even when a failed ASSERT leaves the test early. The variant is released first, then the
  // former path comes back for the next test.
  ~DriverLibrary() {
    unbind();
    pinpadBindingSettings().driverLibrary = saved_;
  }
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  // Closes until nothing is bound, however many opens are outstanding. With nothing bound it makes
  // no driver call.
  static void unbind() {
    while (pinpadBound()) native_pinpad_close();
  }

 private:
  std::string saved_;
};

// The "(" ends the name, so a function whose name merely begins with the one sought does not match
// a recorded line such as "pinpad_open() = 0".
bool called(const std::string& name) {
  for (const std::string& line : pinpadCalls()) {
    if (line.rfind(name + "(", 0) == 0) return true;
  }
  return false;
}

// A callback that is not null, for the setter that does not forward null.
void noKeyEvents(int, int) {}

class PinpadBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unbinding comes before the reset because a close is itself recorded, and tests here compare
    // the whole call list.
    DriverLibrary::unbind();
    tvx_sim_reset();
  }
  void TearDown() override {
    DriverLibrary::unbind();
    tvx_sim_reset();
  }
};

TEST_F(PinpadBindingTest, OpenBindsCloseReleases) {
  EXPECT_FALSE(pinpadBound());
  EXPECT_EQ(native_pinpad_open(), 0);
  EXPECT_TRUE(pinpadBound());
  EXPECT_EQ(native_pinpad_close(), 0);
  EXPECT_FALSE(pinpadBound());
  EXPECT_EQ(native_pinpad_close(), -1) << "a second close finds nothing bound";
  EXPECT_EQ(pinpadCalls(), (std::vector<std::string>{"pinpad_open() = 0", "pinpad_close() = 0"}));
}

TEST_F(PinpadBindingTest, UnboundForwardersReachNoDriver) {
  // One 8-byte buffer serves as input and output; its contents do not matter, since no call gets
  // through.
  uint8_t out[8] = {};
  EXPECT_EQ(native_pinpad_show_text(0, "x", 1, 0), -1);
  EXPECT_EQ(native_pinpad_select_key(2, 9, 0, 0), -1);
  EXPECT_EQ(native_pinpad_set_pin_length(12, 1), -1);
  EXPECT_EQ(native_pinpad_encrypt_string(out, 8, out, 8), -1);
  EXPECT_EQ(native_pinpad_calculate_pin_block("0000000000000000", 16, out, 8, 1000, 0), -1);
  EXPECT_EQ(native_pinpad_calculate_mac(out, 8, 0, out, 8), -1);
  EXPECT_EQ(native_pinpad_update_user_key(9, 0, out, 8), -1);
  EXPECT_EQ(native_pinpad_update_master_key(9, out, 8, nullptr, 0), -1);
  // The two optional setters return the same value bound or not, so only the empty call list below
  // shows that no driver was reached.
  EXPECT_EQ(native_pinpad_set_pinblock_callback(noKeyEvents), PINPAD_SETTER_RESULT);
  EXPECT_EQ(native_pinpad_set_flag_allow_bypass_pin(1), PINPAD_SETTER_RESULT);
  EXPECT_TRUE(pinpadCalls().empty());
}

TEST_F(PinpadBindingTest, ForwardersPassArgumentsAndResultsThrough) {
  ASSERT_EQ(native_pinpad_open(), 0);
  // Drops the recorded pinpad_open, so that calls[0] is the show_text call.
  tvx_sim_record_clear();
  EXPECT_EQ(native_pinpad_show_text(0, nullptr, 5, 0), 0) << "a null text goes with length 0";
  EXPECT_EQ(native_pinpad_set_pin_length(12, 4), 0);
  EXPECT_EQ(native_pinpad_set_flag_allow_bypass_pin(0), PINPAD_SETTER_RESULT);
  EXPECT_EQ(native_pinpad_set_pinblock_callback(nullptr), PINPAD_SETTER_RESULT);
  EXPECT_EQ(native_pinpad_set_pinblock_callback(noKeyEvents), PINPAD_SETTER_RESULT);
  const std::vector<std::string> calls = pinpadCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].rfind("pinpad_show_text(0, ", 0), 0u) << calls[0];
  // The length 5 given with the null text arrives as 0; the second 0 is the last argument, passed
  // unchanged.
  EXPECT_NE(calls[0].find(", 0, 0) = 0"), std::string::npos) << calls[0];
  EXPECT_EQ(calls[1], "pinpad_set_pin_length(12, 4) = 0");
  EXPECT_TRUE(called("pinpad_set_flag_allow_bypass_pin"));
  size_t callbacks = 0;
  // Each comparison adds 0 or 1. Two setter calls were made above, one of them with null, so one
  // line is expected.
  for (const std::string& line : calls) callbacks += line.rfind("pinpad_set_pinblock_callback(", 0) == 0;
  EXPECT_EQ(callbacks, 1u) << "a null callback is not passed on";
  EXPECT_EQ(native_pinpad_close(), 0);
}

TEST_F(PinpadBindingTest, MissingLibraryFailsTheOpen) {
  DriverLibrary library("/nonexistent/libtolvexanDriver.so");
  LogCapture logs;
  EXPECT_EQ(native_pinpad_open(), -1);
  EXPECT_FALSE(pinpadBound());
  EXPECT_TRUE(logs.contains("/nonexistent/libtolvexanDriver.so")) << "the dlerror text is logged";
  EXPECT_FALSE(called("pinpad_open"));
}

TEST_F(PinpadBindingTest, MissingRequiredNameFailsEveryOpen) {
  DriverLibrary library(PIN_VARIANT_NO_PIN_LENGTH);
  LogCapture logs;
  EXPECT_EQ(native_pinpad_open(), -1);
  EXPECT_FALSE(pinpadBound());
  EXPECT_EQ(native_pinpad_open(), -1);
  // One message for each of the two opens: a failed bind is not remembered as a result, the lookup
  // is done afresh.
  EXPECT_EQ(logs.count("can't find pinpad_set_pin_length"), 2u) << "the next open binds again";
  EXPECT_FALSE(called("pinpad_open"));
}

TEST_F(PinpadBindingTest, MissingOptionalSetterIsSkipped) {
  DriverLibrary library(PIN_VARIANT_NO_BYPASS_FLAG);
  ASSERT_EQ(native_pinpad_open(), 0);
  EXPECT_TRUE(pinpadBound());
  EXPECT_EQ(native_pinpad_set_flag_allow_bypass_pin(1), PINPAD_SETTER_RESULT);
  EXPECT_EQ(native_pinpad_set_pinblock_callback(noKeyEvents), PINPAD_SETTER_RESULT);
  EXPECT_FALSE(called("pinpad_set_flag_allow_bypass_pin"));
  EXPECT_TRUE(called("pinpad_set_pinblock_callback"));
  EXPECT_EQ(native_pinpad_close(), 0);
}

// An offline PIN on a driver without one optional function: the entry goes on without it.
TEST_F(PinpadBindingTest, OfflinePinOnDriversWithoutAnOptionalFunction) {
  struct Variant {
    const char* name;
    const char* path;
    const char* absent;
  };
  const std::vector<Variant> variants = {
      {"no bypass setter", PIN_VARIANT_NO_BYPASS_FLAG, "pinpad_set_flag_allow_bypass_pin"},
      {"no key-event callback setter", PIN_VARIANT_NO_CALLBACK, "pinpad_set_pinblock_callback"},
  };
  pintest::TestKeySet keys;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    // Declared before the rig, so it is destroyed after it: the variant stays selected for as long
    // as the rig lives.
    DriverLibrary library(v.path);
    risktest::StepRig rig;
    rig.verify().setPinpadCallback(noKeyEvents);
    std::vector<std::string> verified;
    ASSERT_TRUE(rig.insert(std::make_shared<risktest::ScriptedCard>([&verified](const std::string& command) {
      // GET DATA for the PIN try counter: tag 9F17, length 01, value 03, then status 9000, so
      // three tries are left.
      if (command == "80CA9F1700") return std::string("9F1701039000");
      if (command.rfind("00200080", 0) == 0) {
        // Skips the ten hex digits of CLA, INS, P1, P2 and Lc, which leaves the PIN block alone.
        verified.push_back(command.substr(10));
        return std::string("9000");
      }
      return std::string("6D00");
    })));
    pintest::setUpPurchase(rig, "0100");
    tvx_sim_pinpad_answer(TVX_SIM_PIN_DIGITS, "2580");
    rig.verify().execute();
    ASSERT_EQ(rig.info(), EMV_OFFLINE_PIN);
    // From here the record holds only the PIN entry, which the called() checks below depend on.
    tvx_sim_record_clear();
    rig.verify().processOfflinePIN();
    EXPECT_EQ(rig.info(), EMV_RISK_MANAGE);
    EXPECT_EQ(rig.cvmResults(), "010002");
    // Plaintext PIN block: format 2, length 4, digits 2580, then F up to 8 bytes. A single element
    // also proves that VERIFY was sent once.
    EXPECT_EQ(verified, (std::vector<std::string>{"242580FFFFFFFFFF"}));
    EXPECT_FALSE(called(v.absent));
    EXPECT_TRUE(called("pinpad_calculate_pin_block"));
    // The PIN entry has closed the pad itself; the test makes no close of its own before this
    // check.
    EXPECT_FALSE(pinpadBound());
    rig.verify().setPinpadCallback(nullptr);
  }
}

}  // namespace
