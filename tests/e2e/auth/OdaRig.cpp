#include "OdaRig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "CaKeyFile.h"
#include "params/CapkTable.h"
#include "params/CardLists.h"
#include "steps/selection/AppConfig.h"
#include "steps/authentication/DataAuthentication.h"
#include "store/TLVFORMAT.h"

namespace authe2e {

Bytes hex(const std::string& text) {
  Bytes out;
  EXPECT_TRUE(vcard::parseHex(text, out)) << text;
  return out;
}

std::string toHex(const Bytes& bytes) { return vcard::toHex(bytes); }

std::string bundledPath(const std::string& name) { return std::string(VCARD_PROFILE_DIR) + "/" + name; }

Json readJson(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

std::string recordTag(const Json& profile, const std::string& tag, size_t app) {
  for (const Json& r : profile["applications"][app]["records"]) {
    if (r["data"].contains(tag)) return r["data"][tag].get<std::string>();
  }
  return "";
}

void setRecordTag(Json& profile, const std::string& tag, const std::string& value, size_t app) {
  for (Json& r : profile["applications"][app]["records"]) {
    if (!r["data"].contains(tag)) continue;
    if (value.empty()) {
      r["data"].erase(tag);
    } else {
      r["data"][tag] = value;
    }
    // Stops at the first record with the tag, so a later record holding the same tag keeps its
    // value. When none holds it the test fails, even for a removal.
    return;
  }
  ADD_FAILURE() << "no record holds " << tag;
}

namespace {

cardissuer::CaKey authority(const std::string& file) { return cardissuer::readCaKey(bundledPath("keys/" + file)); }

std::string tempPath(const std::string& name) {
  static std::atomic<int> counter{0};
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/oda-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + "-" + name;
}

// A small BER-TLV reader of the rig's own: the first object with the tag in (p, n), descending into
// constructed objects.
bool findTlv(const uint8_t* p, size_t n, uint32_t wanted, Bytes* value) {
  size_t i = 0;
  while (i < n) {
    if (p[i] == 0x00 || p[i] == 0xFF) {
      ++i;
      continue;
    }
    const size_t start = i;
    uint32_t tag = p[i++];
    // Five low bits set mean the tag goes on, up to and including the first byte with bit 8 clear:
    // 9F 4A becomes 0x9F4A.
    if ((tag & 0x1F) == 0x1F) {
      do {
        if (i >= n) return false;
        tag = (tag << 8) | p[i];
      } while (p[i++] & 0x80);
    }
    if (i >= n) return false;
    size_t length = p[i++];
    // Long form: the low seven bits count the length bytes that follow, so 81 90 gives 144 and 82
    // 01 0A gives 266.
    if (length & 0x80) {
      const size_t count = length & 0x7F;
      length = 0;
      for (size_t k = 0; k < count; ++k) {
        if (i >= n) return false;
        length = (length << 8) | p[i++];
      }
    }
    if (i + length > n) return false;
    if (tag == wanted) {
      value->assign(p + i, p + i + length);
      return true;
    }
    // Bit 6 marks a constructed object. Its content is searched before the next sibling, so a
    // nested match comes ahead of a later one at this level.
    if (p[start] & 0x20) {
      if (findTlv(p + i, length, wanted, value)) return true;
    }
    i += length;
  }
  return false;
}

// Data and status word of a command, following 61xx and 6Cxx as a T=0 card asks.
Bytes exchange(vcard::Card& card, Bytes command) {
  Bytes answer = card.transmit(command.data(), command.size());
  Bytes data;
  // 61xx offers more data, fetched with GET RESPONSE (61 1C leads to 00 C0 00 00 1C); 6Cxx gives
  // the right Le, which replaces the last byte of the same command, so a command passed in must
  // end with its Le. The last answer keeps its status word for the caller.
  while (answer.size() >= 2 && (answer[answer.size() - 2] == 0x61 || answer[answer.size() - 2] == 0x6C)) {
    const uint8_t sw1 = answer[answer.size() - 2];
    const uint8_t sw2 = answer[answer.size() - 1];
    data.insert(data.end(), answer.begin(), answer.end() - 2);
    if (sw1 == 0x61) {
      command = Bytes{0x00, 0xC0, 0x00, 0x00, sw2};
    } else {
      command.back() = sw2;
    }
    answer = card.transmit(command.data(), command.size());
  }
  data.insert(data.end(), answer.begin(), answer.end());
  return data;
}

size_t dolLength(const Bytes& dol) {
  // A data object list holds tags and one-byte lengths without values; the sum is the size of the
  // data it asks for: 9F37 04 9A 03 gives 4 + 3 = 7.
  size_t sum = 0;
  for (size_t i = 0; i < dol.size();) {
    uint8_t first = dol[i++];
    if ((first & 0x1F) == 0x1F) {
      while (i < dol.size() && (dol[i++] & 0x80)) {
      }
    }
    if (i < dol.size()) sum += dol[i++];
  }
  return sum;
}

}  // namespace

const vcard::RsaKey& rsaAuthority() {
  static const vcard::RsaKey key = authority("ca-rsa-A000000003-92.json").rsa;
  return key;
}

const vcard::RsaKey& rsaIssuer() {
  static const vcard::RsaKey key = cardissuer::readSigningKey(bundledPath("keys/issuer-rsa-A000000003.json")).rsa;
  return key;
}

const vcard::Sm2Key& smAuthority() {
  static const vcard::Sm2Key key = authority("ca-sm2-A000000333-01.json").sm2;
  return key;
}

Json issue(const std::string& templateName, const std::string& caKeyFile, const std::string& aip,
           const std::function<void(cardissuer::IssueOptions&)>& adjust) {
  Json profile = readJson(bundledPath("templates/" + templateName));
  if (!aip.empty()) profile["applications"][0]["gpo"]["aip"] = aip;
  const std::string path = tempPath(templateName);
  {
    // The inner scope closes the stream, so the file is complete on disk before cardissuer opens
    // it.
    std::ofstream out(path);
    out << profile.dump(2);
  }
  cardissuer::IssueOptions options;
  options.caPath = bundledPath("keys/" + caKeyFile);
  options.profilePath = path;
  // Called after the paths are set, so it can override them; profilePath has to stay, because the
  // result is read back from path.
  if (adjust) adjust(options);
  try {
    cardissuer::issueIntoProfile(options);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "cardissuer: " << e.what();
  }
  Json issued = readJson(path);
  std::remove(path.c_str());
  return issued;
}

CardReading readDirectly(const Json& profile, vcard::Interface where, size_t app) {
  CardReading reading;
  std::string error;
  std::unique_ptr<vcard::Card> card = vcard::parseCardProfile(profile.dump(), "direct", vcard::CardOptions(), error);
  EXPECT_NE(card, nullptr) << error;
  if (card == nullptr) return reading;
  card->powerOn(where);
  const Json& a = profile["applications"][app];
  const Bytes aid = hex(a["aid"].get<std::string>());
  Bytes select = {0x00, 0xA4, 0x04, 0x00, static_cast<uint8_t>(aid.size())};
  select.insert(select.end(), aid.begin(), aid.end());
  select.push_back(0x00);
  exchange(*card, select);

  const Bytes pdol = a["fci"].contains("9F38") ? hex(a["fci"]["9F38"].get<std::string>()) : Bytes();
  // The PDOL is answered with zeros. For 9F37 04, n is 4 and the command is 80 A8 00 00 06 83 04,
  // four zero bytes and Le 00; the 6 also counts the 83 tag and its length byte.
  const size_t n = dolLength(pdol);
  Bytes gpo = {0x80, 0xA8, 0x00, 0x00, static_cast<uint8_t>(n + 2), 0x83, static_cast<uint8_t>(n)};
  gpo.resize(gpo.size() + n, 0x00);
  gpo.push_back(0x00);
  Bytes answer = exchange(*card, gpo);
  EXPECT_EQ(answer[answer.size() - 2], 0x90);
  Bytes afl;
  // Format 1 is tag 80 and a length byte, then the bare AIP (two bytes) and AFL; otherwise both
  // are looked up by tag. The status word at the end is left out either way.
  if (answer[0] == 0x80) {
    reading.aip.assign(answer.begin() + 2, answer.begin() + 4);
    afl.assign(answer.begin() + 4, answer.end() - 2);
  } else {
    findTlv(answer.data(), answer.size() - 2, 0x82, &reading.aip);
    findTlv(answer.data(), answer.size() - 2, 0x94, &afl);
  }
  bool tagList = false;
  // An AFL entry is four bytes: SFI in the top five bits, first record, last record, and how many
  // of them, from the first on, are authenticated. 10 01 03 02 reads records 1 to 3 of SFI 2 and
  // adds records 1 and 2.
  for (size_t e = 0; e + 4 <= afl.size(); e += 4) {
    const int sfi = afl[e] >> 3;
    for (int r = afl[e + 1]; r <= afl[e + 2]; ++r) {
      Bytes record = exchange(*card, Bytes{0x00, 0xB2, static_cast<uint8_t>(r), static_cast<uint8_t>(sfi << 3 | 4), 0x00});
      EXPECT_EQ(record[record.size() - 2], 0x90);
      record.resize(record.size() - 2);
      Bytes unused;
      // Looked for before the count is checked, as the tag list may stand in a record that is not
      // itself authenticated.
      if (findTlv(record.data(), record.size(), 0x9F4A, &unused)) tagList = true;
      if (r - afl[e + 1] >= afl[e + 3]) continue;
      // For SFI 1 to 10 the 70 tag and its length stay out of the static data; for higher files
      // the record goes in whole.
      if (sfi <= 10) {
        Bytes value;
        EXPECT_TRUE(findTlv(record.data(), record.size(), 0x70, &value));
        reading.staticData.insert(reading.staticData.end(), value.begin(), value.end());
      } else {
        reading.staticData.insert(reading.staticData.end(), record.begin(), record.end());
      }
    }
  }
  // The AIP goes after all the records. The presence of 9F4A decides; what the list names is not
  // examined.
  if (tagList) reading.staticData.insert(reading.staticData.end(), reading.aip.begin(), reading.aip.end());
  return reading;
}

// Does by hand what comes before initiation, then runs the two steps, returning false at the first
// stage that does not lead on. Keys, revocation entries and terminal data go in ahead of
// initiation.
bool OdaRig::readCard(const Json& profile, inittest::Reader reader, const Terminal& terminal, size_t app) {
  const bool contactless = reader == inittest::Reader::Contactless;
  if (!steps.present(reader, inittest::profileCard(profile.dump()))) return false;
  EMVDataControl& data = steps.data();
  const Json& a = profile["applications"][app];

  if (terminal.loadAuthorityKey) {
    const Bytes record = hex(a["keys"]["ca"]["tlv"].get<std::string>());
    EXPECT_EQ(addCapk(&data, record.data(), static_cast<int>(record.size())), 0);
  }
  for (const std::string& entry : terminal.revoked) {
    const Bytes e = hex(entry);
    EXPECT_EQ(addRevocationListEntry(&data, e.data()), 0);
  }

  // Final selection as the selection step leaves it: the application selected, its AID and PDOL
  // stored, the kernel chosen by the RID.
  const Bytes aid = hex(a["aid"].get<std::string>());
  CandidateRecord candidate{};
  candidate.aidPresent = 1;
  candidate.aidLength = static_cast<uint8_t>(aid.size());
  std::copy(aid.begin(), aid.end(), candidate.aid);
  determineKernelId(&data, candidate);
  if (steps.card().selectApplication(aid.data(), 0, static_cast<int>(aid.size()), 1) != 1 || steps.card().m_Sw1 != 0x90) {
    ADD_FAILURE() << "SELECT refused";
    return false;
  }
  steps.setTag(TAG_4F, a["aid"].get<std::string>());
  if (a["fci"].contains("9F38")) steps.setTag(TAG_PDOL, a["fci"]["9F38"].get<std::string>());

  data.setAmountAuthorised(1000);
  steps.setTag(TAG_9A, terminal.date);
  steps.setTag(TAG_9F37, terminal.unpredictable);
  steps.setTag(TAG_9F1A, "0156");
  steps.setTag(TAG_5F2A, "0156");
  if (terminal.smSupport) steps.setTag(TAG_DF69, "01");
  if (contactless) {
    data.ttq[0] = 0x26;  // quick contactless, online PIN, signature
    data.ttq[1] = 0x00;
    steps.setTag(TAG_9F66, "26000000");
  }

  steps.init().execute();
  // Continue alone is not enough: the step named next has to be record reading, which is what runs
  // below.
  if (steps.status() != PROCESS_STATUS_CONTINUE || steps.info() != EMV_READ_RECORD) {
    ADD_FAILURE() << "initiation ended with " << steps.status() << "/" << steps.info();
    return false;
  }
  steps.read().execute();
  if (steps.status() != PROCESS_STATUS_CONTINUE || steps.info() != EMV_READ_APP_DATA) {
    ADD_FAILURE() << "record reading ended with " << steps.status() << "/" << steps.info();
    return false;
  }
  // The terminal's date as the test sets it, whatever initiation took from the clock.
  steps.setTag(TAG_9A, terminal.date);
  return true;
}

void OdaRig::authenticate() {
  DataAuthentication step(&steps.card(), &steps.data());
  step.execute();
}

}  // namespace authe2e
