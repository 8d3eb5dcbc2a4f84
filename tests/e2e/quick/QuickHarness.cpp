#include "e2e/quick/QuickHarness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>

#include "store/EmvConstants.h"
#include "support/HexText.h"
#include "tolvexan_sim.h"
#include "vcard/Card.h"

namespace quick {

using testsupport::fromHex;
using testsupport::toHex;

namespace {
// Limits one wait, for the card event or for a single pass of run, not the whole transaction.
constexpr std::chrono::seconds kWait(5);

template <typename T>
void bind(void* handle, T& fn, const char* name) {
  fn = reinterpret_cast<T>(dlsym(handle, name));
  if (fn == nullptr) ADD_FAILURE() << "missing export " << name;
}
}  // namespace

e2e::KernelExports& kernel() { return e2e::loadedKernel(e2e::Signals::On); }

const MoreExports& more() {
  // Bound once per process, so a missing export is reported in the test that first calls more().
  static const MoreExports exports = [] {
    MoreExports m;
    void* h = kernel().handle;
    bind(h, m.setOnlineResult, "emv_set_online_result");
    bind(h, m.pseudoTrack1, "emv_generate_pseudo_track1");
    bind(h, m.pseudoTrack2, "emv_generate_pseudo_track2");
    bind(h, m.isNeedSignature, "emv_is_need_signature");
    bind(h, m.getKernelId, "emv_get_kernel_id");
    return m;
  }();
  return exports;
}

Bytes tlv(const std::string& tag, const std::string& valueHex) { return fromHex(testsupport::tlvHex(tag, valueHex)); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes readerParameters(const char* ttq, const char* countryAndCurrency) {
  return concat({tlv("9F66", ttq), tlv("9F33", "E0F8C8"), tlv("9F35", "22"), tlv("9F1A", countryAndCurrency),
                 tlv("5F2A", countryAndCurrency), tlv("5F36", "02"), tlv("9F40", "6000F0A001"), tlv("EF04", "00")});
}

Bytes aidEntry(const char* aid, const char* appVersion) {
  // The limits are twelve digits in hundredths: 000000050000 is 500.00. An amount "30000" given to
  // tap is therefore exactly the CVM limit in DF21.
  return concat({tlv("9F06", aid), tlv("DF01", "00"), tlv("9F09", appVersion), tlv("DF20", "000000050000"),
                 tlv("DF19", "000000010000"), tlv("DF21", "000000030000"), tlv("DF11", "DC4000A800"),
                 tlv("DF12", "DC4004F800"), tlv("DF13", "0010000000")});
}

std::string pseudoTrack(int which, int* result) {
  char image[128] = {};
  const int n = (which == 1 ? more().pseudoTrack1 : more().pseudoTrack2)(reinterpret_cast<uint8_t*>(image), sizeof image);
  if (result != nullptr) *result = n;
  // A positive n is the track's length; otherwise the text is empty and *result tells why, as with
  // the -1 the qPBOC rows expect.
  return n > 0 ? std::string(image, static_cast<size_t>(n)) : "";
}

std::string masked(const std::string& value, const std::string& mask) {
  const Bytes v = fromHex(value), m = fromHex(mask);
  // A wrong length yields text that no expected hex can equal, so an absent TVR fails as "length
  // 0: " against a five-byte mask.
  if (v.size() != m.size()) return "length " + std::to_string(v.size()) + ": " + value;
  Bytes out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = static_cast<uint8_t>(v[i] & m[i]);
  return toHex(out.data(), out.size());
}

Profile QuickE2e::bundled(const std::string& name) {
  std::ifstream in(std::string(VCARD_PROFILE_DIR) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  return Profile::parse(in);
}

std::string QuickE2e::write(const Profile& profile, const std::string& name) {
  const std::string path = dir_.file(name);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // configure or tap opens it.
  std::ofstream(path) << profile.dump(2);
  return path;
}

void QuickE2e::configure(const Bytes& terminal, const std::vector<Bytes>& aids, const std::string& profilePath) {
  ASSERT_EQ(kernel().terminalParamSetTlv(terminal.data(), static_cast<int>(terminal.size())), 0);
  // The application takes the user-interface and outcome signals, as a contactless one does.
  kernel().signalAttr(1, 1, 1, 0);
  const Bytes noDrl = fromHex("00");
  ASSERT_EQ(kernel().setDrl(noDrl.data(), static_cast<unsigned>(noDrl.size())), 0);
  kernel().contactlessAidClear();
  for (const Bytes& aid : aids) ASSERT_EQ(kernel().contactlessAidAdd(aid.data(), static_cast<int>(aid.size())), 0);
  kernel().capkClear();
  // The keys come from the profile file, so any change to the profile must be written before this
  // call.
  std::vector<Bytes> keys;
  std::string error;
  ASSERT_TRUE(vcard::loadProfileCaKeys(profilePath, keys, error)) << error;
  for (const Bytes& key : keys) ASSERT_EQ(kernel().capkAdd(key.data(), static_cast<int>(key.size())), 0);
}

void QuickE2e::tap(const std::string& profilePath, const char* amount, uint8_t transType) {
  ASSERT_EQ(kernel().openReader(2), 0);
  ASSERT_EQ(tvx_sim_contactless_tap(profilePath.c_str()), 0) << tvx_sim_last_error();
  ASSERT_TRUE(e2e::KernelRecorder::instance().waitForCardEvent(CARD_INSERTED, kWait));
  kernel().transInitialize();
  ASSERT_EQ(kernel().setKernelType(KERNEL_TYPE_CONTACTLESS), 0);
  kernel().setTransType(transType);
  kernel().setTransAmount(reinterpret_cast<const uint8_t*>(amount));
  // A fixed date keeps the expiry rows stable: on 15 June 2026 a card with 5F24 251231 has
  // expired, while 301130 is still valid.
  const Bytes date = fromHex("260615");
  ASSERT_EQ(kernel().setTagData(0x9A, date.data(), static_cast<int>(date.size())), 3);
  const Bytes time = fromHex("120000");
  ASSERT_EQ(kernel().setTagData(0x9F21, time.data(), static_cast<int>(time.size())), 3);
  // Cleared last, so the logs begin with what the first pass of run causes, starting at the PPSE
  // selection.
  tvx_sim_record_clear();
  e2e::KernelRecorder::instance().clearSignals();
}

std::vector<e2e::Status> QuickE2e::run(const OnlineAnswer* answer) {
  std::vector<e2e::Status> records;
  // The bound stops a kernel that keeps asking to continue from hanging the test.
  for (int pass = 0; pass < 20; ++pass) {
    const e2e::Status last = e2e::KernelRecorder::instance().pass(kernel().processNext, kWait);
    records.push_back(last);
    if (last == e2e::kNoStatus || last[0] != PROCESS_STATUS_CONTINUE) return records;
    if (last[1] == EMV_PROCESS_ONLINE) {
      if (answer == nullptr) return records;
      const Bytes arc = fromHex(answer->arc);
      const Bytes data = fromHex(answer->issuerData);
      // EXPECT is used because ASSERT cannot return from a function that has a result.
      EXPECT_EQ(more().setOnlineResult(answer->result, arc.data(), data.empty() ? nullptr : data.data(),
                                       static_cast<int>(data.size())),
                0);
      continue;
    }
    // These steps need the application to act. The test does so and calls run again, which resumes
    // the same transaction: "1/6" first, then "1/8 2/2" after the PIN.
    if (last[1] == EMV_ONLINE_ENC_PIN || last[1] == EMV_CANDIDATE_LIST || last[1] == EMV_PIN_BYPASS_CONFIRM ||
        last[1] == EMV_ID_CHECK) {
      return records;
    }
  }
  ADD_FAILURE() << "the transaction did not end";
  return records;
}

std::string QuickE2e::gpoData() {
  for (const std::string& c : commands()) {
    // Fourteen characters reach through the length L, so shorter commands have none to read.
    if (c.rfind("80A8", 0) != 0 || c.size() < 14) continue;
    // 80 A8 00 00 Lc 83 L data [Le]
    const size_t length = std::stoul(c.substr(12, 2), nullptr, 16);
    // Two characters per byte: in 80A80000 10 83 0E the length 0E is 14, giving 28 characters from
    // position 14.
    return c.substr(14, length * 2);
  }
  return "";
}

std::vector<std::string> commandsAsGiven() {
  std::vector<std::string> out;
  for (const std::string& c : e2e::recordedCommands(e2e::Transmit::Contactless)) {
    // The cut drops the PDOL data, which may vary between runs, such as the unpredictable number
    // 9F37.
    out.push_back(c.rfind("80A8", 0) == 0 ? c.substr(0, 8) : c);
  }
  return out;
}

std::string statusText(const std::vector<e2e::Status>& records) {
  std::string out;
  for (const e2e::Status& r : records) {
    out += (out.empty() ? "" : " ") + std::to_string(r[0]) + "/" + std::to_string(r[1]);
  }
  return out;
}

void expectTransaction(const Expected& e, const std::vector<e2e::Status>& records) {
  // Compared as text, so a failure shows the whole path, for example "1/3 1/4 2/1". EXPECT
  // throughout lets one run report every difference.
  EXPECT_EQ(statusText(records), statusText(e.records));
  EXPECT_EQ(commandsAsGiven(), e.commands);
  EXPECT_EQ(masked(kernel().tagHex(0x95, 16), e.tvrMask), e.tvr) << "TVR " << kernel().tagHex(0x95, 16);
  EXPECT_EQ(kernel().tagHex(0x9B, 16), e.tsi);
  EXPECT_EQ(kernel().tagHex(0x9F27, 16), e.cid);
  EXPECT_EQ(e2e::KernelRecorder::instance().signals(), e.signals);
  EXPECT_EQ(kernel().tagHex(0xDF8129, 16), e.outcome);
  EXPECT_EQ(kernel().tagHex(0xDF8115, 16), e.error);
}

}  // namespace quick
