// The AID tables: defaults, each tag's rule, the differences of the contactless table, and the
// refusals (full table, unknown tag, missing AID, cut-short input, values longer than their field).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "StoreTestSupport.h"
#include "params/AidParamTable.h"
#include "support/LogCapture.h"

namespace {

// Hands hand-built tag-length-value strings to addAidParam and compares what lands in the store's
// AID lists. The fixture picks the contact or contactless list, passes the bytes on, and reads
// back the entry appended last, so a check means something only after an add that succeeded. An
// accepted input returns 0 and raises the count by one; a refused one returns -1 and leaves the
// count and the entries alone. Entries pile up within a test, so loops that need a single entry
// call clearAidTable before each add.
const Bytes kAid = hex("9F0607A0000000031010");

// The length is always written as one raw byte, with no BER long form: 129 bytes are announced as
// 81 and nothing more. Values must therefore stay below 256 bytes, or the cast would announce too
// small a length.
Bytes tlv(const std::string& tag, const Bytes& value) {
  return cat({hex(tag), Bytes{static_cast<uint8_t>(value.size())}, value});
}

class AidTable : public StoreTest {
 protected:
  // The kind is used twice, to choose the list and as the rule set given to addAidParam, so the
  // two cannot disagree when a test goes through this helper.
  int add(AidTableKind kind, const Bytes& input) {
    AidParamList* table = kind == AidTableKind::Contact ? &store->aidList : &store->contactlessAidList;
    return addAidParam(table, kind, input.data(), static_cast<int>(input.size()));
  }
  int addContact(const Bytes& input) { return add(AidTableKind::Contact, input); }
  // Needs at least one entry: with a count of 0 the index would be -1. The result is a reference
  // into the store, so a later clearAidTable changes what it shows.
  const AidParamEntry& last(AidTableKind kind = AidTableKind::Contact) const {
    const AidParamList& t = kind == AidTableKind::Contact ? store->aidList : store->contactlessAidList;
    return t.entries[t.count - 1];
  }
};

TEST_F(AidTable, AnAidAloneGetsTheDefaults) {
  ASSERT_EQ(addContact(kAid), 0);
  ASSERT_EQ(store->aidList.count, 1);
  const AidParamEntry& e = last();
  EXPECT_EQ(e.aidLength, 7);
  EXPECT_EQ(Bytes(e.aid, e.aid + 7), hex("A0000000031010"));
  EXPECT_EQ(field(e.appVersionNumber), hex("0002"));
  EXPECT_EQ(field(e.c2MagstripeAppVersion), hex("0001"));
  // These defaults are not zero, and neither are the two versions above, so an entry that was
  // merely cleared before its tags were stored would fail here.
  EXPECT_EQ(e.mscvmcCvmRequired, 0xF0);
  EXPECT_EQ(e.mscvmcNoCvmRequired, 0xF0);
  EXPECT_EQ(e.kernelType, 0xFF);
  EXPECT_EQ(e.floorLimitPresent, 0);
  EXPECT_EQ(e.merchantIdPresent, 0);
}

// Compares raw bytes of the entry from the named member onwards, often across several neighbouring
// members. 9F01 with 123456 expects 01, 03, 123456 and 000000: the presence flag, the length, and
// the value padded to six bytes. The members of such a group must therefore stay adjacent and in
// this order; moving one breaks these cases even if the parser is right.
TEST_F(AidTable, EachTagFollowsItsRule) {
  struct Case {
    const char* what;
    Bytes element;
    size_t offset;  // of the field in AidParamEntry
    Bytes expected; // the field's bytes afterwards
  };
// offsetof is well defined for standard-layout types, so AidParamEntry has to remain one for this
// table to work.
#define AT(member) offsetof(AidParamEntry, member)
  // A skipped element is not a refusal: the add still returns 0 and the field keeps its zeros, as
  // with a 9F1B of three bytes. Some tags share a destination, so 9F08 and 9F09 both fill
  // appVersionNumber, DF19 and DF8123 the contactless floor limit, and DF21 and DF8126 the CVM
  // limit.
  const Case cases[] = {
      {"50 label, zero-padded", tlv("50", Bytes{'V', 'I', 'S', 'A'}), AT(appLabel), cat({Bytes{'V', 'I', 'S', 'A'}, Bytes(12, 0)})},
      {"9F12 preferred name", tlv("9F12", Bytes(16, 'P')), AT(appPreferredName), Bytes(16, 'P')},
      {"87 priority: first byte", tlv("87", hex("0602")), AT(appPriority), hex("06")},
      {"9F1B of 4", tlv("9F1B", hex("00002710")), AT(floorLimitPresent), hex("0100002710")},
      {"9F1B of 3 skipped", tlv("9F1B", hex("002710")), AT(floorLimitPresent), hex("0000000000")},
      {"DF11 TAC default", tlv("DF11", hex("DC4000A800")), AT(tacDefaultPresent), hex("01DC4000A800")},
      {"DF13 TAC denial", tlv("DF13", hex("0010000000")), AT(tacDenialPresent), hex("010010000000")},
      {"DF12 TAC online", tlv("DF12", hex("DC4004F800")), AT(tacOnlinePresent), hex("01DC4004F800")},
      {"DF12 of 4 skipped", tlv("DF12", hex("DC4004F8")), AT(tacOnlinePresent), hex("000000000000")},
      {"DF17 target percent", tlv("DF17", hex("14")), AT(targetPercent), hex("14")},
      {"DF15 threshold", tlv("DF15", hex("00001388")), AT(thresholdValue), hex("00001388")},
      {"DF16 maximum target percent", tlv("DF16", hex("32")), AT(maxTargetPercent), hex("32")},
      {"9F01 acquirer id", tlv("9F01", hex("123456")), AT(acquirerIdPresent), hex("0103123456000000")},
      {"9F15 category code", tlv("9F15", hex("5411")), AT(merchantCategoryCode), hex("5411")},
      {"9F16 of 15", tlv("9F16", Bytes(15, 'M')), AT(merchantIdPresent), cat({hex("010F"), Bytes(15, 'M')})},
      {"9F16 of 14 skipped", tlv("9F16", Bytes(14, 'M')), AT(merchantIdPresent), cat({hex("0000"), Bytes(15, 0)})},
      {"9F16 of 0: present, empty", tlv("9F16", Bytes()), AT(merchantIdPresent), cat({hex("0100"), Bytes(15, 0)})},
      {"9F09 version", tlv("9F09", hex("008C")), AT(appVersionNumber), hex("008C")},
      {"9F08 version", tlv("9F08", hex("0096")), AT(appVersionNumber), hex("0096")},
      {"9F3C reference currency", tlv("9F3C", hex("0978")), AT(refCurrencyCode), hex("0978")},
      {"9F3D reference exponent", tlv("9F3D", hex("02")), AT(refCurrencyExponent), hex("02")},
      {"DF14 default DDOL", tlv("DF14", hex("9F3704")), AT(defaultDdolLength), hex("039F3704")},
      {"DF14 empty skipped", tlv("DF14", Bytes()), AT(defaultDdolLength), hex("00")},
      {"DF22 default TDOL", tlv("DF22", hex("9F0206")), AT(defaultTdolLength), hex("039F0206")},
      {"DF18 online PIN", tlv("DF18", hex("01")), AT(onlinePinCapable), hex("01")},
      {"DF01 selection indicator", tlv("DF01", hex("01")), AT(appSelectionIndicator), hex("01")},
      {"9F7B e-cash limit", tlv("9F7B", hex("000000010000")), AT(ecTransLimitPresent), hex("01000000010000")},
      {"DF20 contactless limit", tlv("DF20", hex("000000100000")), AT(contactlessLimitPresent), hex("01000000100000")},
      {"DF19 floor limit", tlv("DF19", hex("000000005000")), AT(contactlessFloorLimitPresent), hex("01000000005000")},
      {"DF8123 floor limit", tlv("DF8123", hex("000000006000")), AT(contactlessFloorLimitPresent), hex("01000000006000")},
      {"DF21 CVM limit", tlv("DF21", hex("000000030000")), AT(cvmLimitPresent), hex("01000000030000")},
      {"DF8126 CVM limit", tlv("DF8126", hex("000000040000")), AT(cvmLimitPresent), hex("01000000040000")},
      {"9F1C of 8", tlv("9F1C", Bytes(8, 'T')), AT(terminalIdPresent), cat({hex("0108"), Bytes(8, 'T')})},
      {"9F1C of 7 skipped", tlv("9F1C", Bytes(7, 'T')), AT(terminalIdPresent), cat({hex("0000"), Bytes(8, 0)})},
      {"9F4E merchant name", tlv("9F4E", Bytes(3, 'N')), AT(merchantNameLocationPresent), cat({hex("0103"), Bytes(3, 'N'), Bytes(17, 0)})},
      {"5F2A of 2", tlv("5F2A", hex("0156")), AT(transCurrencyCodePresent), hex("010156")},
      {"5F2A of 3 skipped", tlv("5F2A", hex("015600")), AT(transCurrencyCodePresent), hex("000000")},
      {"5F36 of 1", tlv("5F36", hex("02")), AT(transCurrencyExponentPresent), hex("0102")},
      {"9F1D serial number", tlv("9F1D", hex("0102")), AT(ifdSerialNumberLength), cat({hex("020102"), Bytes(6, 0)})},
      {"9F1A country", tlv("9F1A", hex("0156")), AT(terminalCountryCodePresent), hex("010156")},
      {"DF810C kernel id", tlv("DF810C", hex("03")), AT(kernelId), hex("03")},
      {"DF810C of 2 skipped", tlv("DF810C", hex("0303")), AT(kernelId), hex("00")},
      {"DF811B of 2: configuration and kernel type", tlv("DF811B", hex("3002")), AT(c2KernelConfiguration), hex("30")},
      {"DF8118 of 1", tlv("DF8118", hex("60")), AT(c2CvmCapabilityCvmRequired), hex("60")},
      {"DF8119 of 1", tlv("DF8119", hex("08")), AT(c2CvmCapabilityNoCvmRequired), hex("08")},
      {"9F6D of 2: mag-stripe version", tlv("9F6D", hex("0002")), AT(c2MagstripeAppVersion), hex("0002")},
      {"9F6D of 1: reader capabilities", tlv("9F6D", hex("C8")), AT(c4ReaderCapabilities), hex("C8")},
      {"DF811E", tlv("DF811E", hex("10")), AT(mscvmcCvmRequired), hex("10")},
      {"DF812C", tlv("DF812C", hex("00")), AT(mscvmcNoCvmRequired), hex("00")},
      {"DF8124", tlv("DF8124", hex("000000500000")), AT(ctlNoOnDeivceCVMPresent), hex("01000000500000")},
      {"DF8125", tlv("DF8125", hex("000000600000")), AT(ctlOnDeivceCVMPresent), hex("01000000600000")},
      {"9F35 of 1", tlv("9F35", hex("22")), AT(terminalTypePresent), hex("0122")},
      {"9F33 of 3", tlv("9F33", hex("E0F8C8")), AT(terminalCapabilitiesPresent), hex("01E0F8C8")},
      {"9F40 of 5", tlv("9F40", hex("6000F0A001")), AT(addTerminalCapabilitiesPresent), hex("016000F0A001")},
      {"9F6E of 4", tlv("9F6E", hex("D8E00000")), AT(c4EnhancedReaderCapabilities), hex("D8E00000")},
      {"9F6E of 3 skipped", tlv("9F6E", hex("D8E000")), AT(c4EnhancedReaderCapabilities), hex("00000000")},
  };
#undef AT
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keeps one entry per case, so the number of cases can grow without running into the table's
    // limit.
    clearAidTable(&store->aidList);
    // The element follows the AID and a priority, so the walk must land on it.
    ASSERT_EQ(addContact(cat({kAid, tlv("87", hex("05")), c.element})), 0);
    // Viewing the entry as bytes lets one comparison run over member boundaries, for example from
    // floorLimitPresent into the four value bytes behind it.
    const uint8_t* entry = reinterpret_cast<const uint8_t*>(&last());
    EXPECT_EQ(Bytes(entry + c.offset, entry + c.offset + c.expected.size()), c.expected);
    // The case for tag 87 sends a second priority after the 05, and the later one wins, leaving
    // 06. In the other cases the 5 must survive, which shows that the element under test did not
    // spill into the priority.
    if (c.offset != offsetof(AidParamEntry, appPriority)) {
      EXPECT_EQ(last().appPriority, 5);
    }
  }
}

// The first byte is stored as the configuration at each of these lengths, but the second becomes
// the kernel type only if the value is exactly two bytes long. 2002 gives 20 and 02, while 20 and
// 200201 leave the kernel type at its default FF.
TEST_F(AidTable, KernelTypeComesFromATwoByteDF811BOnly) {
  const struct {
    Bytes value;
    uint8_t configuration;
    uint8_t kernelType;
  } cases[] = {{hex("20"), 0x20, 0xFF}, {hex("2002"), 0x20, 0x02}, {hex("200201"), 0x20, 0xFF}};
  for (const auto& c : cases) {
    clearAidTable(&store->aidList);
    ASSERT_EQ(addContact(cat({kAid, tlv("DF811B", c.value)})), 0);
    EXPECT_EQ(last().c2KernelConfiguration, c.configuration);
    EXPECT_EQ(last().kernelType, c.kernelType);
  }
}

TEST_F(AidTable, TheContactlessTableDiffers) {
  LogCapture log;
  // The contact table stores this same tag in kernelId. Here it refuses the whole entry, even
  // though a valid AID came before it.
  EXPECT_EQ(add(AidTableKind::Contactless, cat({kAid, tlv("DF810C", hex("02"))})), -1);
  // The message shows just the first two bytes of the three-byte tag DF810C.
  EXPECT_TRUE(log.contains("invalid tag: df,81"));
  EXPECT_EQ(store->contactlessAidList.count, 0);

  // The ExpressPay reader capabilities are taken as in the contact table: a contactless AID list
  // can offer ExpressPay EMV mode.
  ASSERT_EQ(add(AidTableKind::Contactless, cat({kAid, tlv("9F6D", hex("C8")), tlv("9F6E", hex("D8E00000"))})), 0);
  EXPECT_EQ(last(AidTableKind::Contactless).c4ReaderCapabilities, 0xC8);
  EXPECT_EQ(field(last(AidTableKind::Contactless).c4EnhancedReaderCapabilities), hex("D8E00000"));
  // The length of 9F6D decides its destination: the single byte C8 went to the reader
  // capabilities, so the mag-stripe version still has its default 0001.
  EXPECT_EQ(field(last(AidTableKind::Contactless).c2MagstripeAppVersion), hex("0001"));
  // Two bytes are the mag-stripe application version; more than two refuse the entry.
  ASSERT_EQ(add(AidTableKind::Contactless, cat({kAid, tlv("9F6D", hex("0002"))})), 0);
  EXPECT_EQ(field(last(AidTableKind::Contactless).c2MagstripeAppVersion), hex("0002"));
  // The list was not cleared, so this is its second entry. The zero shows that the C8 of the first
  // entry was not carried over.
  EXPECT_EQ(last(AidTableKind::Contactless).c4ReaderCapabilities, 0);
  EXPECT_EQ(add(AidTableKind::Contactless, cat({kAid, tlv("9F6D", hex("000102"))})), -1);
  EXPECT_EQ(store->aidList.count, 0) << "the contact table is untouched";
}

TEST_F(AidTable, TheContactTableLogsTheReaderCapabilities) {
  LogCapture log;
  ASSERT_EQ(addContact(cat({kAid, tlv("9F6D", hex("C8")), tlv("9F6E", hex("D8E00000"))})), 0);
  // The texts are matched as written, letter case included: the single byte appears as c8, while
  // the byte strings below appear in capitals with their length in brackets.
  EXPECT_TRUE(log.contains("9F6D: Contactless Reader Capabilities(C4) - c8"));
  EXPECT_TRUE(log.contains("9F6E: Enhanced Contactless Reader Capabilities(C4)[4]:D8E00000"));
  EXPECT_TRUE(log.contains("get aid[7]:A0000000031010"));
}

// Each input is tried against a table that already holds one valid entry, so a refusal has to
// leave both that entry and the free slot behind it as they were.
TEST_F(AidTable, RefusalsAddNothing) {
  struct Case {
    const char* what;
    Bytes input;
  };
  // The cut-short cases stop at three different points. 50 10 41424344 announces 16 bytes and
  // brings 4, 9F12 ends before its length, and DF ends inside the tag, because its low five bits
  // are all set and so promise another tag byte. The over-long cases are one byte above the width
  // of their field.
  const Case cases[] = {
      {"no 9F06", tlv("87", hex("01"))},
      {"empty input", Bytes()},
      {"unknown tag", cat({kAid, tlv("9F3F", hex("01"))})},
      {"unknown one-byte tag", cat({kAid, tlv("8A", hex("01"))})},
      {"value runs past the end", cat({kAid, hex("50 10 41424344")})},
      {"length byte missing", cat({kAid, hex("9F12")})},
      {"tag cut short", cat({kAid, hex("DF")})},
      {"AID of 17", tlv("9F06", Bytes(17, 0xA0))},
      // An AID is 5 to 16 bytes; a shorter one would match every card application by its prefix.
      {"empty AID", tlv("9F06", Bytes())},
      {"AID of 4", tlv("9F06", hex("A0000000"))},
      {"AID of 4 after a valid one", cat({kAid, tlv("9F06", hex("A0000000"))})},
      {"label of 17", cat({kAid, tlv("50", Bytes(17, 'L'))})},
      {"preferred name of 17", cat({kAid, tlv("9F12", Bytes(17, 'P'))})},
      {"acquirer id of 7", cat({kAid, tlv("9F01", Bytes(7, 1))})},
      {"category code of 3", cat({kAid, tlv("9F15", Bytes(3, 1))})},
      {"version of 3", cat({kAid, tlv("9F09", Bytes(3, 1))})},
      {"reference currency of 3", cat({kAid, tlv("9F3C", Bytes(3, 1))})},
      {"threshold of 5", cat({kAid, tlv("DF15", Bytes(5, 1))})},
      {"merchant name of 21", cat({kAid, tlv("9F4E", Bytes(21, 'N'))})},
      {"DDOL of 129", cat({kAid, tlv("DF14", Bytes(129, 1))})},
      {"TDOL of 129", cat({kAid, tlv("DF22", Bytes(129, 1))})},
      {"serial number of 9", cat({kAid, tlv("9F1D", Bytes(9, 1))})},
      {"country of 3", cat({kAid, tlv("9F1A", Bytes(3, 1))})},
      {"e-cash limit of 7", cat({kAid, tlv("9F7B", Bytes(7, 1))})},
      {"contactless limit of 7", cat({kAid, tlv("DF20", Bytes(7, 1))})},
      {"floor limit of 7", cat({kAid, tlv("DF8123", Bytes(7, 1))})},
      {"CVM limit of 7", cat({kAid, tlv("DF8126", Bytes(7, 1))})},
      {"PayPass limit of 7", cat({kAid, tlv("DF8124", Bytes(7, 1))})},
      {"PayPass limit with CVM of 7", cat({kAid, tlv("DF8125", Bytes(7, 1))})},
  };
  ASSERT_EQ(addContact(kAid), 0);
  // A copy, not a reference, since it has to keep the state from before the refusals for the
  // comparison at the end.
  const AidParamEntry first = store->aidList.entries[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(addContact(c.input), -1);
    EXPECT_EQ(store->aidList.count, 1);
    // This is the slot a refused entry would have taken. An entry built in place and then given up
    // would leave traces such as its AID or the F0 and FF defaults, which the unchanged count
    // alone would not reveal.
    const AidParamEntry zero{};
    EXPECT_EQ(std::memcmp(&store->aidList.entries[1], &zero, sizeof(zero)), 0);
  }
  EXPECT_EQ(std::memcmp(&store->aidList.entries[0], &first, sizeof(first)), 0);
  // A null pointer must be refused even when the length claims there are bytes to read.
  EXPECT_EQ(addAidParam(&store->aidList, AidTableKind::Contact, nullptr, 10), -1);
}

// The accepting side of the limits in the refusal test: 16, 20, 128, 6 and 8 bytes fit, where 17,
// 21, 129, 7 and 9 do not. The 128-byte DDOL is announced by the single byte 80, so the length has
// to be read as a plain number.
TEST_F(AidTable, FieldsAtTheirFullWidthAreTaken) {
  ASSERT_EQ(addContact(cat({tlv("9F06", Bytes(16, 0xA0)), tlv("9F4E", Bytes(20, 'N')), tlv("DF14", Bytes(128, 0x9F)),
                            tlv("9F01", Bytes(6, 1)), tlv("9F1D", Bytes(8, 2))})),
            0);
  EXPECT_EQ(last().aidLength, 16);
  EXPECT_EQ(last().merchantNameLocationLength, 20);
  EXPECT_EQ(last().defaultDdolLength, 128);
  EXPECT_EQ(last().acquirerIdLength, 6);
  EXPECT_EQ(last().ifdSerialNumberLength, 8);
}

// The shortest AID, a RID and one byte, is taken; the contactless table keeps the same bounds.
TEST_F(AidTable, AidLengthBoundsOnBothTables) {
  EXPECT_EQ(addContact(tlv("9F06", hex("A000000003"))), 0);
  EXPECT_EQ(last().aidLength, 5);
  struct Case {
    Bytes aid;
    int result;
  };
  const Case cases[] = {{Bytes(), -1}, {hex("A0000000"), -1}, {hex("A000000003"), 0}, {Bytes(16, 0xA0), 0},
                        {Bytes(17, 0xA0), -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aid.size());
    // Entries from earlier cases stay in the list, so each case is measured against the count just
    // before it.
    const int before = store->contactlessAidList.count;
    // The three extra bytes are the two of tag 9F06 and the one length byte, so a 5-byte AID makes
    // an input of 8. The temporary vector lives until the call has returned.
    EXPECT_EQ(addAidParam(&store->contactlessAidList, AidTableKind::Contactless, tlv("9F06", c.aid).data(),
                          static_cast<int>(c.aid.size() + 3)),
              c.result);
    EXPECT_EQ(store->contactlessAidList.count, before + (c.result == 0 ? 1 : 0));
  }
}

TEST_F(AidTable, TheHundredAndFirstEntryIsRefused) {
  // The same AID is added each time, so duplicates are accepted and take a slot of their own.
  for (int i = 0; i < AID_TABLE_SIZE; ++i) ASSERT_EQ(addContact(kAid), 0) << i;
  EXPECT_EQ(addContact(kAid), -1);
  EXPECT_EQ(store->aidList.count, AID_TABLE_SIZE);
  clearAidTable(&store->aidList);
  EXPECT_EQ(store->aidList.count, 0);
  // Clearing is more than filling with zeros: the count and the entries become zero, but selected
  // has to become -1.
  EXPECT_EQ(store->aidList.selected, -1);
  EXPECT_EQ(store->aidList.entries[0].aidLength, 0);
}

// With a length of zero there is no first byte to take, so F0 stays and the add still succeeds.
// The walk then has to step over DF811E 00 and find 87 01 03 right behind it.
TEST_F(AidTable, AnEmptyFirstByteFieldLeavesItsDefault) {
  ASSERT_EQ(addContact(cat({kAid, tlv("DF811E", Bytes()), tlv("87", hex("03"))})), 0);
  EXPECT_EQ(last().mscvmcCvmRequired, 0xF0);
  EXPECT_EQ(last().appPriority, 3);
}

}  // namespace
