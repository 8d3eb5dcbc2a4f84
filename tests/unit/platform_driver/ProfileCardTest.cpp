// Cards from a profile file, through the control interface as the demo tool and bridge tests use it.

#include "card/TerminalDriver.h"
#include "DriverTestSupport.h"

namespace drivertest {
namespace {

// VCARD_PROFILE_DIR is a macro supplied by the build, so the path does not depend on the working
// directory of the test run.
const std::string kMinimalProfile = std::string(VCARD_PROFILE_DIR) + "/minimal-contact.json";

void ignoreContactEvent(void*, int, int) {}
void ignoreContactlessEvent(void*, int, const uint8_t*, int) {}

class ProfileCardTest : public DriverTest {};

TEST_F(ProfileCardTest, AProfileCardPowersOnWithItsAtrAndAnswersSelect) {
  ASSERT_EQ(0, tvx_sim_contact_insert(0, kMinimalProfile.c_str())) << tvx_sim_last_error();
  const int handle = smart_card_open(0, ignoreContactEvent, nullptr);
  ASSERT_GE(handle, 0);
  uint8_t atr[128];
  // Goes in as the capacity of atr and comes back as the number of bytes written, which bounds the
  // comparison below.
  int atrLength = sizeof atr;
  ASSERT_GE(smart_card_power_on(handle, atr, &atrLength, nullptr), 0);
  // T0 is 8A: its low half announces ten historical bytes, which read "VCARD EMV1", and the
  // closing 8C is the XOR of all bytes after 3B.
  EXPECT_EQ(hexBytes("3B8A8131FE45564341524420454D56318C"), Bytes(atr, atr + atrLength));

  const Bytes select = hexBytes("00A404000E315041592E5359532E444446303100");  // 1PAY.SYS.DDF01
  // Room for 256 bytes of data and the two status bytes.
  uint8_t response[258];
  int length = sizeof response;
  ASSERT_GE(smart_card_transmit(handle, select.data(), static_cast<int>(select.size()), response, &length), 0);
  ASSERT_GE(length, 2);
  EXPECT_EQ(0x6F, response[0]);  // FCI template
  EXPECT_EQ(0x90, response[length - 2]);
  EXPECT_EQ(0x00, response[length - 1]);
}

TEST_F(ProfileCardTest, AContactOnlyProfileDoesNotActivateInTheField) {
  int error = -1;
  const int handle = contactless_card_open(ignoreContactlessEvent, nullptr, &error);
  ASSERT_NE(0, handle);
  // The tap itself succeeds because the profile loads; only attaching to the card as a target is
  // refused.
  ASSERT_EQ(0, tvx_sim_contactless_tap(kMinimalProfile.c_str())) << tvx_sim_last_error();
  uint8_t atr[128];
  EXPECT_LT(contactless_card_attach_target(handle, atr, sizeof atr), 0);
}

TEST_F(ProfileCardTest, ABrokenProfileIsRefusedWithTheLoadersReason) {
  EXPECT_EQ(-1, tvx_sim_contact_insert(0, "/nonexistent/card.json"));
  EXPECT_NE(std::string::npos, std::string(tvx_sim_last_error()).find("/nonexistent/card.json"));
  // The refused insertion must leave slot 0 empty.
  EXPECT_EQ(0, smart_card_query_presence(0));
}

}  // namespace
}  // namespace drivertest
