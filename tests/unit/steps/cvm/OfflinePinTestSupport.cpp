/*
 * Derives one fixed key set and the matching PIN blocks with OpenSSL, and brings a StepRig to the
 * point where a cardholder verification step can run. TestKeySet replaces the kernel's loadKeySet
 * setting and puts the saved settings back when it is destroyed, so it must live as long as the
 * steps that load keys. pinpadBlock enciphers under the same PIN key the set carries. readCard
 * goes from card to purchase in a fixed order: select and read, static data, purchase tags,
 * authority keys, then an emptied command record.
 */
#include "OfflinePinTestSupport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

#include "store/TagIndex.h"
#include "store/TlvCursor.h"
#include "vcard/Card.h"
#include "tolvexan_sim.hpp"

namespace pintest {

namespace {

// Test values only; the kernel never holds keys in its code.
const char kMasterKeyHex[] = "0123456789ABCDEFFEDCBA9876543210";
const char kPinKeyHex[] = "A1B2C3D4E5F60718";

// Two-key triple DES: EVP_des_ede_ecb takes 16 key bytes and uses the first half again for the
// third pass. With padding off, data must be whole 8-byte blocks, or the final call fails and the
// EXPECT reports it.
Bytes tripleDesEcb(const Bytes& key16, const Bytes& data) {
  Bytes out(data.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  int tail = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_des_ede_ecb(), nullptr, key16.data(), nullptr), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &length, data.data(), static_cast<int>(data.size())), 1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + length, &tail), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(length + tail));
  return out;
}

OfflinePinKeySet makeKeys() {
  OfflinePinKeySet keys{};
  const Bytes master = fromHex(kMasterKeyHex);
  const Bytes pinKey = fromHex(kPinKeyHex);
  Bytes doubled = pinKey;
  doubled.insert(doubled.end(), pinKey.begin(), pinKey.end());
  // Both halves of the clear user key are K, so encrypt, decrypt, encrypt under it collapses to
  // single DES under K.
  const Bytes user = tripleDesEcb(master, doubled);
  // The check value is kept as hex text: 8 enciphered bytes become the 16 characters copied below,
  // with no terminating zero.
  const std::string check = toHex(tripleDesEcb(master, Bytes(8, 0x00)));
  std::memcpy(keys.masterKey, master.data(), 16);
  std::memcpy(keys.userKey, user.data(), 16);
  std::memcpy(keys.masterCheckValue, check.data(), 16);
  std::memcpy(keys.pinBlockKey, pinKey.data(), 8);
  return keys;
}

bool loadTestKeys(OfflinePinKeySet* out) {
  *out = TestKeySet::keys();
  return true;
}

}  // namespace

const OfflinePinKeySet& TestKeySet::keys() {
  static const OfflinePinKeySet keys = makeKeys();
  return keys;
}

TestKeySet::TestKeySet() : saved_(offlinePinSettings()) { offlinePinSettings().loadKeySet = loadTestKeys; }

// Restores the whole structure, so a test's other changes to the settings since construction are
// undone too.
TestKeySet::~TestKeySet() { offlinePinSettings() = saved_; }

Bytes plaintextPinBlock(const std::string& digits) {
  std::string nibbles = "2";
  // The length must fit one nibble and the block 8 bytes, so at most 14 digits: "1234" becomes
  // 241234FFFFFFFFFF.
  nibbles += "0123456789ABCDEF"[digits.size()];
  nibbles += digits;
  while (nibbles.size() < 16) nibbles += 'F';
  return fromHex(nibbles);
}

// The XOR with the PAN field is left out because zeros change nothing: "1234" is enciphered as
// 041234FFFFFFFFFF.
Bytes pinpadBlock(const std::string& digits) {
  std::string nibbles = "0";
  nibbles += "0123456789ABCDEF"[digits.size()];
  nibbles += digits;
  while (nibbles.size() < 16) nibbles += 'F';
  const Bytes pinKey = fromHex(kPinKeyHex);
  Bytes doubled = pinKey;
  doubled.insert(doubled.end(), pinKey.begin(), pinKey.end());
  return tripleDesEcb(doubled, fromHex(nibbles));
}

std::vector<std::string> allRecordLines() { return tvx::sim::records(); }

std::vector<std::string> pinpadCalls() {
  std::vector<std::string> calls;
  for (const std::string& line : allRecordLines()) {
    if (line.rfind("pinpad_", 0) == 0) calls.push_back(line);
  }
  return calls;
}

void setUpPurchase(risktest::StepRig& rig, const std::string& cvmRules) {
  rig.setTag(TAG_82, "1C00");            // AIP: cardholder verification supported
  rig.setTag(TAG_9F33, "E0F8C8");        // every CVM the terminal can do
  rig.setTag(TAG_9F35, "22");
  rig.setTag(TAG_9C, "00");
  // Binary form of the amount in 9F02: 0x3039 is 12345.
  rig.setTag(TAG_81, "00003039");
  rig.setTag(TAG_9F02, "000000012345");  // 123.45
  rig.setTag(TAG_5F2A, "0840");
  rig.setTag(TAG_9F42, "0840");
  rig.setTag(TAG_9F1A, "0840");
  rig.setTag(TAG_95, "0000000000");
  rig.setTag(TAG_9B, "0000");
  if (!cvmRules.empty()) rig.setTag(TAG_8E, "0000000000000000" + cvmRules);
}

namespace {
const std::string kAid = "A0000000031010";
}  // namespace

// The profile's authority keys into the store's key table, as a terminal loads them.
void loadCaKeys(EMVDataControl& data, const std::string& profile) {
  std::vector<std::vector<uint8_t>> records;
  std::string error;
  ASSERT_TRUE(vcard::loadProfileCaKeys(profile, records, error)) << error;
  data.capk_num = 0;
  for (const std::vector<uint8_t>& record : records) {
    CapkEntry& entry = data.pCAPKContainer[data.capk_num++];
    entry = CapkEntry{};
    TlvItem item;
    // Returns a copy, because the next lookup writes to the same item.
    auto field = [&](int tag) {
      EXPECT_TRUE(tlvFind(record.data(), record.size(), tag, &item)) << std::hex << tag;
      return Bytes(item.value, item.value + item.length);
    };
    const Bytes rid = field(0x9F06), index = field(0x9F22), modulus = field(0xDF02), exponent = field(0xDF04);
    const Bytes checksum = field(0xDF03);
    std::copy(rid.begin(), rid.end(), entry.rid);
    entry.capki = index[0];
    entry.hashInd = field(0xDF06)[0];
    entry.pkAlgInd = field(0xDF07)[0];
    std::copy(modulus.begin(), modulus.end(), entry.modulus);
    entry.modullength = static_cast<uint32_t>(modulus.size());
    std::copy(exponent.begin(), exponent.end(), entry.exponent);
    entry.exponentLength = static_cast<uint8_t>(exponent.size());
    std::copy(checksum.begin(), checksum.end(), entry.checkSum);
  }
}

// Inserts the card of a profile, selects and reads it and prepares a purchase; rules "" keeps the
// card's CVM list.
// The records' part of the static data to be authenticated as a terminal builds it (EMV 4.3 Book 3,
// 10.3): the template values of the records the AFL marks (SFI 1 to 10); key recovery adds the AIP.
void buildStaticData(risktest::StepRig& rig) {
  EMVDataControl& data = rig.data();
  SmartCard& card = rig.card();
  uint8_t afl[252];
  const int aflLength = data.getTagData(TAG_94, afl, sizeof afl);
  data.staticAuthData.clear();
  for (int entry = 0; entry + 4 <= aflLength; entry += 4) {
    const uint8_t sfi = static_cast<uint8_t>(afl[entry] >> 3);
    // The entry's second byte is the first record and its fourth the number of records to
    // authenticate: 08010302 gives SFI 1, records 1 and 2, not 3.
    for (int record = afl[entry + 1]; record < afl[entry + 1] + afl[entry + 3]; ++record) {
      ASSERT_EQ(card.readRecord(sfi, static_cast<uint8_t>(record)), 1);
      TlvCursor outer(card.m_Resp, static_cast<size_t>(card.m_RespLen));
      TlvItem templ;
      ASSERT_EQ(outer.next(&templ), TlvStatus::Ok);
      data.staticAuthData.append(templ.value, templ.length);
    }
  }
}

void readCard(risktest::StepRig& rig, const std::string& profile, const std::string& rules) {
  std::string error;
  std::unique_ptr<vcard::Card> card = vcard::loadCardProfile(profile, error);
  ASSERT_NE(card, nullptr) << error;
  ASSERT_TRUE(rig.insert(std::shared_ptr<vcard::Card>(std::move(card))));
  ASSERT_TRUE(rig.selectAndRead(kAid));
  // Needs the AFL that selectAndRead stored, and sends READ RECORD commands of its own, which
  // clearCommands drops at the end.
  buildStaticData(rig);
  // Kept here because setUpPurchase overwrites 82 with 1C00.
  const std::string aip = rig.tag(TAG_82);
  setUpPurchase(rig, rules);
  rig.setTag(TAG_82, aip);  // the card's own, which its certificates sign
  rig.setTag(TAG_4F, kAid);
  rig.setTag(TAG_9A, "251227");
  loadCaKeys(rig.data(), profile);
  rig.clearCommands();
}

}  // namespace pintest
