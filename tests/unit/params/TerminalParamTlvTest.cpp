// The terminal parameter TLV list: each tag's length rule and destination, the items a rule skips,
// the lists refused whole, and what stays in force after a refusal.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "StoreTestSupport.h"
#include "params/TerminalParamTlv.h"
#include "support/LogCapture.h"

namespace {

// The length comes from strlen, so the terminating NUL is left out: "TERM0001" gives exactly the 8
// bytes that a length byte of 08 announces.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// An item read after the one under test: EF05 01 07 sets extendedSelection to 7.
const Bytes kMarker = hex("EF050107");

// Fixture around the store it inherits: load() hands a whole list to the loader and gives back its
// result, 0 for an accepted list and -1 for a refused one, while p() shows the live parameters.
// The tests reach termParamsConfig, the second copy, through the store itself.
class TerminalTlv : public StoreTest {
 public:
  int load(const Bytes& tlv) { return loadTerminalParamTlv(store.get(), tlv.data(), static_cast<int>(tlv.size())); }
  const TerminalParams& p() const { return store->termParams; }
};

// Runs one well-formed item at a time through the loader, followed by the marker, and looks at the
// field or tag-store entry where its value should land. Items with a presence or enable flag have
// that flag checked too, since the value alone would not show that it counts as configured.
TEST_F(TerminalTlv, EachTagGoesToItsField) {
  struct Case {
    const char* what;
    Bytes item;
    // Takes the fixture as an argument because the table is built before the loop gives the
    // fixture a new store; a lambda therefore looks at the store of its own case.
    std::function<void(TerminalTlv&)> check;
  };
  const Case cases[] = {
      {"5F2A currency code", hex("5F2A020978"),
       [](TerminalTlv& t) { EXPECT_EQ(field(t.p().transCurrencyCode), hex("0978")); EXPECT_EQ(t.p().transCurrencyCodePresent, 1); }},
      {"5F36 currency exponent", hex("5F360102"),
       [](TerminalTlv& t) { EXPECT_EQ(t.p().transCurrencyExponent, 2); EXPECT_EQ(t.p().transCurrencyExponentPresent, 1); }},
      {"9F16 merchant id of 15", cat({hex("9F160F"), text("MERCHANT0000001")}),
       [](TerminalTlv& t) {
         EXPECT_EQ(t.p().merchantIdPresent, 1);
         // The length byte 0F announces these 15 characters. The next case sends length 00, which
         // still marks the id present, so presence and length have to be checked separately.
         EXPECT_EQ(t.p().merchantIdLength, 15);
         EXPECT_EQ(field(t.p().merchantId), text("MERCHANT0000001"));
       }},
      {"9F16 empty merchant id", hex("9F1600"),
       [](TerminalTlv& t) { EXPECT_EQ(t.p().merchantIdPresent, 1); EXPECT_EQ(t.p().merchantIdLength, 0); }},
      {"9F1A country code to the tag store", hex("9F1A020156"), [](TerminalTlv& t) { EXPECT_EQ(t.value(TAG_9F1A), hex("0156")); }},
      {"9F1B floor limit", hex("9F1B0400002710"),
       [](TerminalTlv& t) { EXPECT_EQ(field(t.p().floorLimit), hex("00002710")); EXPECT_EQ(t.p().floorLimitPresent, 1); }},
      {"9F1C terminal id", cat({hex("9F1C08"), text("TERM0001")}),
       [](TerminalTlv& t) {
         EXPECT_EQ(t.p().terminalIdPresent, 1);
         EXPECT_EQ(t.p().terminalIdLength, 8);
         EXPECT_EQ(field(t.p().terminalId), text("TERM0001"));
       }},
      {"9F1C empty terminal id", hex("9F1C00"),
       [](TerminalTlv& t) { EXPECT_EQ(t.p().terminalIdPresent, 1); EXPECT_EQ(t.p().terminalIdLength, 0); }},
      {"9F1E serial number to the tag store", cat({hex("9F1E08"), text("SN000001")}),
       [](TerminalTlv& t) { EXPECT_EQ(t.value(TAG_9F1E), text("SN000001")); }},
      {"9F33 capabilities", hex("9F3303E0F8C8"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().terminalCapabilities), hex("E0F8C8")); }},
      {"9F35 terminal type", hex("9F350122"), [](TerminalTlv& t) { EXPECT_EQ(t.p().terminalType, 0x22); }},
      {"9F40 additional capabilities", hex("9F40056000F0A001"),
       [](TerminalTlv& t) { EXPECT_EQ(field(t.p().addTerminalCapabilities), hex("6000F0A001")); }},
      {"9F4E merchant name", cat({hex("9F4E05"), text("SHOP1")}),
       [](TerminalTlv& t) {
         EXPECT_EQ(t.p().merchantNameLocationPresent, 1);
         EXPECT_EQ(t.p().merchantNameLocationLength, 5);
         // Compares just the five bytes sent, because the field has room for more: the next case
         // fills it with 20 characters and can compare it whole.
         EXPECT_EQ(Bytes(t.p().merchantNameLocation, t.p().merchantNameLocation + 5), text("SHOP1"));
       }},
      {"9F4E merchant name of 20", cat({hex("9F4E14"), text("ABCDEFGHIJKLMNOPQRST")}),
       [](TerminalTlv& t) { EXPECT_EQ(field(t.p().merchantNameLocation), text("ABCDEFGHIJKLMNOPQRST")); }},
      {"9F66 TTQ first byte", hex("9F660136"), [](TerminalTlv& t) { EXPECT_EQ(t.store->ttq[0], 0x36); }},
      {"DF19 floor limit", hex("DF1906000000005000"),
       [](TerminalTlv& t) {
         // The limit and its enable flag are separate results of one item; a limit stored without
         // the flag would fail on the next line.
         EXPECT_EQ(field(t.p().defaultContactlessFloorLimit), hex("000000005000"));
         EXPECT_EQ(t.p().defaultContactlessFloorLimitEnable, 1);
       }},
      {"DF20 transaction limit", hex("DF2006000000100000"),
       [](TerminalTlv& t) {
         EXPECT_EQ(field(t.p().defaultContactlessLimit), hex("000000100000"));
         EXPECT_EQ(t.p().defaultContactlessLimitEnable, 1);
       }},
      {"DF21 CVM limit", hex("DF2106000000030000"),
       [](TerminalTlv& t) { EXPECT_EQ(field(t.p().defaultCvmLimit), hex("000000030000")); EXPECT_EQ(t.p().defaultCvmLimitEnable, 1); }},
      {"EF01 status check", hex("EF010101"), [](TerminalTlv& t) { EXPECT_EQ(t.p().statusCheckSupport, 1); }},
      {"EF02 zero check", hex("EF020102"), [](TerminalTlv& t) { EXPECT_EQ(t.p().zeroCheckSupport, 2); }},
      {"EF03 authorization type", hex("EF030101"), [](TerminalTlv& t) { EXPECT_EQ(t.p().authorizationType, 1); }},
      {"EF04 on-device CVM", hex("EF040100"), [](TerminalTlv& t) { EXPECT_EQ(t.p().cdcvmSupport, 0); }},
      {"DF8104 balance before", hex("DF810406000000001000"), [](TerminalTlv& t) { EXPECT_EQ(t.value(TAG_DF8104), hex("000000001000")); }},
      {"DF8105 balance after", hex("DF810506000000002000"), [](TerminalTlv& t) { EXPECT_EQ(t.value(TAG_DF8105), hex("000000002000")); }},
      {"DF811C torn record life", hex("DF811C02012C"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().maxTornRecordLife), hex("012C")); }},
      {"DF811C longer: its first two bytes", hex("DF811C03012C99"),
       [](TerminalTlv& t) { EXPECT_EQ(field(t.p().maxTornRecordLife), hex("012C")); }},
      {"DF811D torn record count", hex("DF811D0105"), [](TerminalTlv& t) { EXPECT_EQ(t.p().maxNumberTornRecords, 5); }},
      {"DF812D message hold time", hex("DF812D03000100"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().messageHoldTime), hex("000100")); }},
      {"DF8132 minimum grace period", hex("DF8132020010"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().minRRGracePeriod), hex("0010")); }},
      {"DF8133 maximum grace period", hex("DF8133020040"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().maxRRGracePeriod), hex("0040")); }},
      {"DF8134 expected C-APDU time", hex("DF8134020013"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().rrExpectedCapduTime), hex("0013")); }},
      {"DF8135 expected R-APDU time", hex("DF8135020019"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().rrExpectedRapduTime), hex("0019")); }},
      {"DF8136 accuracy threshold", hex("DF81360200C8"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().rrAccuracyThreshold), hex("00C8")); }},
      {"DF8137 mismatch threshold", hex("DF81370128"), [](TerminalTlv& t) { EXPECT_EQ(t.p().rrMismatchThreshold, 0x28); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new store for every case keeps a flag or value left by an earlier item from satisfying
    // this check.
    store = std::make_unique<EMVDataControl>();
    // The assertion ends the whole test at the first list refused, so later cases do not run after
    // such a failure.
    ASSERT_EQ(load(cat({c.item, kMarker})), 0);
    c.check(*this);
    // For DF811C 03 012C99 the walk must advance by the three bytes announced, not the two stored;
    // otherwise it would go on at 99 and miss EF05.
    EXPECT_EQ(p().extendedSelection, 7) << "the item after it is read at its true position";
    // After an accepted list the configured copy and the live copy must agree. memcmp looks at the
    // raw bytes of the struct, so a field added later is covered without a change here.
    EXPECT_EQ(std::memcmp(&store->termParamsConfig, &store->termParams, sizeof(TerminalParams)), 0);
  }
}

// A known tag with a wrong length is no reason to refuse the list: load() still returns 0, the
// field keeps its default and the marker behind the item is read. The items here are complete,
// with as many value bytes as announced; a value running past the end is a refusal, tested further
// down.
TEST_F(TerminalTlv, AnItemBreakingItsLengthRuleIsSkippedAndTheWalkGoesOn) {
  struct Case {
    const char* what;
    Bytes item;
    std::function<void(TerminalTlv&)> untouched;
  };
  // The untouched value is not zero for every field. messageHoldTime stays at 000013,
  // minRRGracePeriod at 0014, rrAccuracyThreshold at 012C and rrMismatchThreshold at 50, the
  // defaults the loader starts from.
  const Case cases[] = {
      {"5F2A of 3", hex("5F2A03097800"), [](TerminalTlv& t) { EXPECT_EQ(t.p().transCurrencyCodePresent, 0); }},
      {"5F36 of 2", hex("5F36020202"), [](TerminalTlv& t) { EXPECT_EQ(t.p().transCurrencyExponentPresent, 0); }},
      {"9F16 of 14", cat({hex("9F160E"), text("MERCHANT000000")}), [](TerminalTlv& t) { EXPECT_EQ(t.p().merchantIdPresent, 0); }},
      {"9F1C of 7", cat({hex("9F1C07"), text("TERM001")}), [](TerminalTlv& t) { EXPECT_EQ(t.p().terminalIdPresent, 0); }},
      {"9F33 of 2", hex("9F3302E0F8"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().terminalCapabilities), hex("000000")); }},
      {"9F35 of 2", hex("9F35022222"), [](TerminalTlv& t) { EXPECT_EQ(t.p().terminalType, 0); }},
      {"9F40 of 4", hex("9F40046000F0A0"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().addTerminalCapabilities), Bytes(5, 0)); }},
      {"9F66 of 2", hex("9F66023600"), [](TerminalTlv& t) { EXPECT_EQ(t.store->ttq[0], 0); }},
      {"DF20 of 5", hex("DF20050000001000"), [](TerminalTlv& t) { EXPECT_EQ(t.p().defaultContactlessLimitEnable, 0); }},
      {"EF01 of 0", hex("EF0100"), [](TerminalTlv& t) { EXPECT_EQ(t.p().statusCheckSupport, 0); }},
      {"DF812D of 2", hex("DF812D020001"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().messageHoldTime), hex("000013")); }},
      // The fields that take the first bytes of any value never read past a shorter item.
      {"DF811C of 1", hex("DF811C0101"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().maxTornRecordLife), hex("0000")); }},
      {"DF811D of 0", hex("DF811D00"), [](TerminalTlv& t) { EXPECT_EQ(t.p().maxNumberTornRecords, 0); }},
      {"DF8132 of 1", hex("DF81320110"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().minRRGracePeriod), hex("0014")); }},
      {"DF8136 of 0", hex("DF813600"), [](TerminalTlv& t) { EXPECT_EQ(field(t.p().rrAccuracyThreshold), hex("012C")); }},
      {"DF8137 of 0", hex("DF813700"), [](TerminalTlv& t) { EXPECT_EQ(t.p().rrMismatchThreshold, 50); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The untouched checks expect defaults, so they need a store that no earlier case has loaded.
    store = std::make_unique<EMVDataControl>();
    ASSERT_EQ(load(cat({c.item, kMarker})), 0);
    c.untouched(*this);
    // Shows that skipping used the item's own length: after 5F2A 03 097800 the next tag starts
    // behind three value bytes, not behind the two a valid currency code would have.
    EXPECT_EQ(p().extendedSelection, 7);
  }
}

// An accepted list replaces the configuration instead of adding to it: fields it does not name
// return to their defaults, and tag-store values it does not name are removed.
TEST_F(TerminalTlv, DefaultsAndRemovedTags) {
  // These three values are put in place first, so that finding them unset at the end proves the
  // load removed them.
  ASSERT_EQ(store->putTagData(TAG_9F1A, hex("0840").data(), 2), 1);
  ASSERT_EQ(store->putTagData(TAG_9F1E, text("SERIAL01").data(), 8), 1);
  ASSERT_EQ(store->putTagData(TAG_DF8104, hex("000000000001").data(), 6), 1);
  // EF03 01 and DF812D 00 01 00: the rest stays at the TLV defaults.
  ASSERT_EQ(load(hex("EF030101 DF812D03000100")), 0);
  EXPECT_EQ(p().authorizationType, 1);
  EXPECT_EQ(field(p().messageHoldTime), hex("000100"));
  // On-device CVM support defaults to 1, which is why the EF04 case above sends 00 to show a
  // change.
  EXPECT_EQ(p().cdcvmSupport, 1);
  EXPECT_EQ(field(p().ctlNoOnDeivceCVM), hex("999999999999"));
  EXPECT_EQ(field(p().ctlOnDeivceCVM), hex("999999999999"));
  // The five two-byte timing fields are joined in this order so that one comparison covers them.
  // In decimal the expected values are 20, 50, 18, 24 and 300.
  const Bytes rr = cat({field(p().minRRGracePeriod), field(p().maxRRGracePeriod), field(p().rrExpectedCapduTime),
                        field(p().rrExpectedRapduTime), field(p().rrAccuracyThreshold)});
  EXPECT_EQ(rr, hex("0014 0032 0012 0018 012C"));
  EXPECT_EQ(p().rrMismatchThreshold, 50);
  // 9F1A, 9F1E and DF8104 were stored above and must be gone; 9F1C, 9F4E and DF8105 were not set
  // in this test and must not appear.
  for (int index : {TAG_9F1A, TAG_9F1C, TAG_9F1E, TAG_9F4E, TAG_DF8104, TAG_DF8105}) {
    EXPECT_EQ(store->isTagSet(index), 0) << "index " << index;
  }
}

// Loads a good list, then a series of bad ones, and expects both parameter copies and the tag
// store to look as the good list left them.
TEST_F(TerminalTlv, ARefusedListKeepsThePreviousConfiguration) {
  const Bytes good = hex("5F2A020978 9F1A020156 DF2006000000100000 9F350122");
  ASSERT_EQ(load(good), 0);
  // A copy by value, so it keeps the accepted state whatever later loads do to the store.
  const TerminalParams before = store->termParamsConfig;
  struct Case {
    const char* what;
    Bytes tlv;
    // Null where the test expects no particular message; such a case is judged by the return value
    // and the unchanged state.
    const char* log;
  };
  // Every list opens with the valid item 9F35 01 21, while the good list set the type to 22. A
  // loader that applied items before finding the bad one would leave 21 behind and fail the
  // comparison. The logged text shows the first two bytes in hexadecimal without leading zeros, so
  // the one-byte tag 50 appears with its length as "50,1" and DF8199 as "df,81".
  const Case cases[] = {
      {"unknown two-byte tag", hex("9F350121 9F990100"), "invalid tag: 9f,99"},
      {"unknown DF tag", hex("9F350121 DF220100"), "invalid tag: df,22"},
      {"unknown one-byte tag", hex("9F350121 500100"), "invalid tag: 50,1"},
      {"unknown DF81 tag", hex("9F350121 DF81990100"), "invalid tag: df,81"},
      {"merchant name of 21 bytes", cat({hex("9F350121 9F4E15"), Bytes(21, 'M')}), nullptr},
      {"floor limit of 5 bytes", hex("9F350121 9F1B050000002710"), nullptr},
      {"value past the end", hex("9F350121 DF2006000000"), nullptr},
      {"tag without its length", hex("9F350121 DF8132"), nullptr},
      {"single trailing byte", hex("9F350121 9F"), nullptr},
      {"three-byte tag cut short", hex("9F350121 DF81"), nullptr},
  };
  // The store is deliberately not renewed here: each refusal has to leave the state intact for the
  // cases after it as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    EXPECT_EQ(load(c.tlv), -1);
    if (c.log != nullptr) {
      EXPECT_TRUE(log.contains(c.log));
    }
    EXPECT_EQ(std::memcmp(&store->termParamsConfig, &before, sizeof(before)), 0);
    EXPECT_EQ(std::memcmp(&store->termParams, &before, sizeof(before)), 0);
    // None of the refused lists names 9F1A. An accepted list without it would have removed the
    // value, so 0156 still being there shows that a refusal does not clear the tag store.
    EXPECT_EQ(value(TAG_9F1A), hex("0156")) << "tag-store values stay as configured";
  }
}

// With no earlier configuration to fall back on, a refusal must still leave the TLV defaults in
// both copies, since a limit of zero would mean something quite different from 999999999999.
TEST_F(TerminalTlv, ARefusedFirstListLeavesTheDefaultsNotZeroLimits) {
  EXPECT_EQ(load(hex("9F350122 9F990100")), -1);
  // A reference, not a copy: the checks below read the store as the refused load left it.
  const TerminalParams& config = store->termParamsConfig;
  EXPECT_EQ(field(config.ctlNoOnDeivceCVM), hex("999999999999"));
  EXPECT_EQ(field(config.ctlOnDeivceCVM), hex("999999999999"));
  EXPECT_EQ(field(config.maxRRGracePeriod), hex("0032"));
  EXPECT_EQ(field(config.messageHoldTime), hex("000013"));
  // The list did carry 9F35 with 22 before its unknown tag 9F99, so 0 shows that the valid item
  // was dropped along with the rest.
  EXPECT_EQ(config.terminalType, 0) << "nothing of the refused list is taken";
  EXPECT_EQ(std::memcmp(&store->termParams, &config, sizeof(config)), 0);
}

// Crosses the limit of an eight-bit length: 260 cut to one byte would be 4, and the walk would end
// inside the first item.
TEST_F(TerminalTlv, ListsOf256BytesAndMoreAreWalkedToTheirEnd) {
  // 20 DF20 items (9 bytes each) and 20 EF01 items: 260 bytes; the last one wins.
  Bytes tlv;
  for (int i = 0; i < 20; ++i) tlv = cat({tlv, hex("DF2006000000100000")});
  // Four bytes per item, with i as the value. The cast is needed because a brace list does not
  // accept narrowing from int to uint8_t.
  for (int i = 0; i < 20; ++i) tlv = cat({tlv, Bytes{0xEF, 0x01, 0x01, static_cast<uint8_t>(i)}});
  ASSERT_EQ(tlv.size(), 260u);
  ASSERT_EQ(load(tlv), 0);
  // The DF20 items fill offsets 0 to 179 and the EF01 items follow, so the last one starts at
  // offset 256. Its value 19 can be reached only by a walk past the first 256 bytes.
  EXPECT_EQ(p().statusCheckSupport, 19);
  EXPECT_EQ(p().defaultContactlessLimitEnable, 1);
}

TEST_F(TerminalTlv, TornRecordSettingsAreReadBigEndian) {
  ASSERT_EQ(load(hex("DF811C02012C DF811D0103")), 0);
  // Both results start at zero, so the expected 3 and 300 have to come from the call.
  uint8_t maxRecords = 0;
  uint16_t maxLife = 0;
  configuredTornRecordAttr(store.get(), &maxRecords, &maxLife);
  EXPECT_EQ(maxRecords, 3);
  // 01 2C is 1 * 256 + 44 = 300; read with the low byte first it would be 11265.
  EXPECT_EQ(maxLife, 300);
}

}  // namespace
