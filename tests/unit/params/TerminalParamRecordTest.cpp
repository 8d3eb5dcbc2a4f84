// The fixed-layout terminal parameter record: every field at its byte offset, each group read only
// when the record is long enough, the text fields, and the refusals that change nothing.

#include <gtest/gtest.h>

#include <cstring>

#include "StoreTestSupport.h"
#include "params/TerminalParamRecord.h"

namespace {

// A 127-byte record with a recognisable value in every field (offsets from the record layout).
Bytes fullRecord() {
  // The zero filling ends any text shorter than its field. put() does not check bounds, so offset
  // plus size must stay within 127; the last call fills byte 126.
  Bytes r(127, 0);
  auto put = [&](size_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), r.begin() + at); };
  auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
  put(0, hex("0156"));
  put(2, text("T1"));
  put(10, text("SN123456"));
  put(18, hex("0978"));
  put(20, hex("E0F8C8"));
  put(23, hex("22"));
  put(24, hex("02"));
  put(25, hex("6000F0A001"));
  // This length decides how much of the text behind it counts as the name.
  put(30, hex("05"));
  put(31, text("SHOP1XXXXXXXXXXXXXXX"));  // only the first 5 belong to the name
  put(51, hex("36"));
  put(52, hex("01"));
  put(53, hex("000000010000"));
  put(59, hex("000000020000"));
  put(65, hex("000000030000"));
  put(71, hex("000000040000"));
  // The values are mixed on purpose: they differ from the 01 01 01 01 that the limits group sets,
  // so the two sources can be told apart.
  put(77, hex("02000100"));
  put(81, hex("00002710"));
  put(85, hex("01"));
  put(86, hex("000000050000"));
  put(92, hex("000000060000"));
  put(98, text("MERCHANT0000001"));
  // Five two-byte values in a row, covering offsets 113 to 122.
  put(113, hex("000A003C000B000C00C8"));
  put(123, hex("28"));
  put(124, hex("012C"));
  put(126, hex("03"));
  return r;
}

class TerminalRecord : public StoreTest {
 protected:
  // The length is passed apart from the buffer, so a full record can be presented as a shorter
  // one.
  int load(const Bytes& record, int length) {
    return loadTerminalParamRecord(store.get(), record.data(), length);
  }
};

TEST_F(TerminalRecord, EachGroupIsReadOnlyAboveItsLengthThreshold) {
  struct Case {
    int length;
    bool limits;          // 53-76 read (above 76)
    bool switches;        // 77-80 read (above 80)
    bool floorLimit;      // 81-85 (above 85)
    bool payPassLimits;   // 86-97 (above 97)
    bool merchantId;      // 98-112 (above 112)
    bool relayResistance; // 113-126 (above 126)
  };
  // The lengths come in pairs around each threshold. A group is read only when its last byte is
  // inside the record: the limits end at offset 76, so 76 bytes are too few and 77 are enough. In
  // the same way 126 bytes still lack the one at offset 126, and the whole last group is left out.
  const Case cases[] = {
      {53, false, false, false, false, false, false},  {76, false, false, false, false, false, false},
      {77, true, false, false, false, false, false},   {80, true, false, false, false, false, false},
      {81, true, true, false, false, false, false},    {85, true, true, false, false, false, false},
      {86, true, true, true, false, false, false},     {97, true, true, true, false, false, false},
      {98, true, true, true, true, false, false},      {112, true, true, true, true, false, false},
      {113, true, true, true, true, true, false},      {126, true, true, true, true, true, false},
      {127, true, true, true, true, true, true},
  };
  Bytes record = fullRecord();
  record.resize(200, 0xEE);  // bytes beyond 126 are never read
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // A new store shows the defaults for groups that are not read; otherwise values from an
    // earlier case could stand in for them.
    store = std::make_unique<EMVDataControl>();
    ASSERT_EQ(load(record, c.length), 0);
    const TerminalParams& p = store->termParams;

    // Always read: bytes 0 to 52.
    EXPECT_EQ(value(TAG_9F1A), hex("0156"));
    EXPECT_EQ(field(p.transCurrencyCode), hex("0978"));
    EXPECT_EQ(p.transCurrencyCodePresent, 1);
    EXPECT_EQ(field(p.terminalCapabilities), hex("E0F8C8"));
    EXPECT_EQ(p.terminalType, 0x22);
    EXPECT_EQ(p.transCurrencyExponent, 0x02);
    EXPECT_EQ(field(p.addTerminalCapabilities), hex("6000F0A001"));
    EXPECT_EQ(store->ttq[0], 0x36);
    EXPECT_EQ(p.statusCheckSupport, 0x01);

    EXPECT_EQ(field(p.upcashTransLimit), c.limits ? hex("000000010000") : Bytes(6, 0));
    EXPECT_EQ(field(p.defaultContactlessLimit), c.limits ? hex("000000020000") : Bytes(6, 0));
    EXPECT_EQ(field(p.defaultContactlessFloorLimit), c.limits ? hex("000000030000") : Bytes(6, 0));
    EXPECT_EQ(field(p.defaultCvmLimit), c.limits ? hex("000000040000") : Bytes(6, 0));
    // The limits group switches everything on; the switches group then gives the real values.
    const Bytes switches = {p.zeroCheckSupport, p.defaultContactlessLimitEnable,
                            p.defaultContactlessFloorLimitEnable, p.defaultCvmLimitEnable};
    // A record of 80 bytes gives 01 01 01 01, and one of 81 gives 02 00 01 00.
    EXPECT_EQ(switches, c.switches ? hex("02000100") : (c.limits ? hex("01010101") : hex("00000000")));

    EXPECT_EQ(field(p.floorLimit), c.floorLimit ? hex("00002710") : Bytes(4, 0));
    EXPECT_EQ(p.floorLimitPresent, c.floorLimit ? 1 : 0);

    // Without their group these two limits hold the highest twelve-digit amount, not zero as the
    // limits above do.
    EXPECT_EQ(field(p.ctlOnDeivceCVM), c.payPassLimits ? hex("000000050000") : hex("999999999999"));
    EXPECT_EQ(field(p.ctlNoOnDeivceCVM), c.payPassLimits ? hex("000000060000") : hex("999999999999"));

    EXPECT_EQ(p.merchantIdPresent, c.merchantId ? 1 : 0);
    EXPECT_EQ(p.merchantIdLength, c.merchantId ? 15 : 0);
    // The strings are built with an explicit length, so the zero bytes of an absent id are
    // compared too and do not end the text early.
    EXPECT_EQ(std::string(p.merchantId, p.merchantId + 15),
              c.merchantId ? std::string("MERCHANT0000001") : std::string(15, '\0'));

    const Bytes rr = cat({field(p.minRRGracePeriod), field(p.maxRRGracePeriod), field(p.rrExpectedCapduTime),
                          field(p.rrExpectedRapduTime), field(p.rrAccuracyThreshold)});
    // The defaults are 20, 50, 18, 24 and 300 in decimal, stored high byte first. They apply even
    // at 126 bytes, where most of the group is there but its last byte is not.
    EXPECT_EQ(rr, c.relayResistance ? hex("000A003C000B000C00C8") : hex("0014 0032 0012 0018 012C"));
    EXPECT_EQ(p.rrMismatchThreshold, c.relayResistance ? 0x28 : 50);
    EXPECT_EQ(field(p.maxTornRecordLife), c.relayResistance ? hex("012C") : hex("0000"));
    EXPECT_EQ(p.maxNumberTornRecords, c.relayResistance ? 3 : 0);

    // Fields only the TLV list sets stay zero.
    EXPECT_EQ(field(p.messageHoldTime), hex("000000"));
    EXPECT_EQ(p.cdcvmSupport, 0);
    // The result is the configuration kept across transactions.
    EXPECT_EQ(std::memcmp(&store->termParamsConfig, &p, sizeof(p)), 0);
  }
}

TEST_F(TerminalRecord, MerchantNameCopiesOnlyItsLength) {
  // 53 is the shortest length accepted, and it already includes the name.
  ASSERT_EQ(load(fullRecord(), 53), 0);
  const TerminalParams& p = store->termParams;
  EXPECT_EQ(p.merchantNameLocationPresent, 1);
  EXPECT_EQ(p.merchantNameLocationLength, 5);
  // The fifteen X characters behind SHOP1 lie inside the record's name field but beyond the stated
  // length, so zeros are expected in their place.
  Bytes expected(20, 0);
  std::memcpy(expected.data(), "SHOP1", 5);
  EXPECT_EQ(field(p.merchantNameLocation), expected);

  Bytes record = fullRecord();
  // A length of zero still marks the name as present, with nothing in it.
  record[30] = 0;
  ASSERT_EQ(load(record, 53), 0);
  EXPECT_EQ(store->termParams.merchantNameLocationPresent, 1);
  EXPECT_EQ(store->termParams.merchantNameLocationLength, 0);
  EXPECT_EQ(field(store->termParams.merchantNameLocation), Bytes(20, 0));

  // 20 is the largest length accepted. It fills the field and leaves no room for a terminator, so
  // the text is read by length.
  record[30] = 20;
  ASSERT_EQ(load(record, 53), 0);
  EXPECT_EQ(store->termParams.merchantNameLocationLength, 20);
  EXPECT_EQ(std::string(store->termParams.merchantNameLocation, store->termParams.merchantNameLocation + 20),
            "SHOP1XXXXXXXXXXXXXXX");
}

TEST_F(TerminalRecord, RefusalsChangeNothing) {
  // A full load first gives the refused calls something they could damage; on an empty store,
  // unchanged would mean little.
  ASSERT_EQ(load(fullRecord(), 127), 0);
  const TerminalParams before = store->termParamsConfig;
  const Bytes countryBefore = value(TAG_9F1A);

  // The country code differs from the 0156 already loaded, so a refused record that had written
  // its tag first would show up in 9F1A.
  Bytes other = fullRecord();
  other[0] = 0x08;
  other[1] = 0x40;
  struct Case {
    const char* what;
    int length;
    uint8_t nameLength;
  };
  // The first two rows fail on the record length alone. In the other two the record is long
  // enough, so the name length must cause the refusal.
  const Case cases[] = {
      {"shorter than 53 bytes", 52, 5},
      {"empty", 0, 5},
      {"merchant name length 21 runs past its 20-byte field", 127, 21},
      {"merchant name length 255", 53, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    other[30] = c.nameLength;
    EXPECT_EQ(load(other, c.length), -1);
    EXPECT_EQ(std::memcmp(&store->termParamsConfig, &before, sizeof(before)), 0);
    // The working parameters and the kept configuration are equal after a successful load, so one
    // saved copy serves to check both.
    EXPECT_EQ(std::memcmp(&store->termParams, &before, sizeof(before)), 0);
    EXPECT_EQ(value(TAG_9F1A), countryBefore);
  }
  // A null record is refused even though the stated length is acceptable.
  EXPECT_EQ(loadTerminalParamRecord(store.get(), nullptr, 127), -1);
}

TEST_F(TerminalRecord, TextFieldsArePaddedCutOrRemoved) {
  struct Case {
    const char* what;
    const char* terminalId;  // bytes 2-9 (and beyond: the serial number follows at 10)
    const char* serial;      // bytes 10-17
    bool idPresent;
    const char* expectedId;
    bool serialPresent;
    const char* expectedSerial;
  };
  // Padding brings a text to eight characters, and the id length is then reported as 8, not as the
  // 2 of "T1". An empty text is not padded to eight spaces but counts as absent.
  const Case cases[] = {
      {"short texts are padded with spaces", "T1", "S", true, "T1      ", true, "S       "},
      {"8 characters fill the field", "ABCDEFGH", "12345678", true, "ABCDEFGH", true, "12345678"},
      {"empty texts: no terminal id, 9F1E removed", "", "", false, "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store = std::make_unique<EMVDataControl>();
    // An older serial number is stored beforehand, so the last row proves a removal and not just
    // that nothing was written. Eight characters of the text are used.
    ASSERT_EQ(store->putTagData(TAG_9F1E, reinterpret_cast<const uint8_t*>("OLDSERIAL"), 8), 1);
    Bytes record = fullRecord();
    // Clearing both fields ends the short texts, since the copies below bring no terminator. Eight
    // characters fill a field and leave none at all.
    std::fill(record.begin() + 2, record.begin() + 18, 0);
    std::memcpy(record.data() + 2, c.terminalId, std::strlen(c.terminalId));
    std::memcpy(record.data() + 10, c.serial, std::strlen(c.serial));
    ASSERT_EQ(load(record, 53), 0);
    const TerminalParams& p = store->termParams;
    EXPECT_EQ(p.terminalIdPresent, c.idPresent ? 1 : 0);
    EXPECT_EQ(p.terminalIdLength, c.idPresent ? 8 : 0);
    if (c.idPresent) {
      EXPECT_EQ(std::string(p.terminalId, p.terminalId + 8), c.expectedId);
    }
    EXPECT_EQ(store->isTagSet(TAG_9F1E), c.serialPresent ? 1 : 0);
    if (c.serialPresent) {
      const Bytes serial = value(TAG_9F1E);
      EXPECT_EQ(std::string(serial.begin(), serial.end()), c.expectedSerial);
    }
  }
}

TEST_F(TerminalRecord, ATerminalIdWithoutTerminatorTakesItsFirstEightCharacters) {
  // Nine characters: the ninth is the serial number's first byte, never part of the id.
  Bytes record = fullRecord();
  // The ninth character overwrites the S at offset 10. The id therefore ends after H by field size
  // alone, and the serial number reads IN123456.
  std::memcpy(record.data() + 2, "ABCDEFGHI", 9);
  ASSERT_EQ(load(record, 53), 0);
  EXPECT_EQ(std::string(store->termParams.terminalId, store->termParams.terminalId + 8), "ABCDEFGH");
  const Bytes serial = value(TAG_9F1E);
  EXPECT_EQ(std::string(serial.begin(), serial.end()), "IN123456");
}

TEST_F(TerminalRecord, ALaterLoadStartsFromTheDefaultsAgain) {
  // The second record is too short to carry the optional groups, so their fields must fall back to
  // the defaults and not keep what the first load set.
  ASSERT_EQ(load(fullRecord(), 127), 0);
  ASSERT_EQ(load(fullRecord(), 53), 0);
  const TerminalParams& p = store->termParamsConfig;
  EXPECT_EQ(field(p.upcashTransLimit), Bytes(6, 0));
  EXPECT_EQ(p.merchantIdPresent, 0);
  EXPECT_EQ(field(p.minRRGracePeriod), hex("0014"));
  EXPECT_EQ(field(p.ctlNoOnDeivceCVM), hex("999999999999"));
}

}  // namespace
