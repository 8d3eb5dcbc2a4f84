// fuzz-seeds <dir>: writes the seed corpora of the fuzz targets from the bundled card profiles. Each
// contact profile runs one transaction through the kernel with its answers recorded: the recorded
// answers become a hostile-card input, each answer's data a TLV input, the data objects of the
// answers with the DOLs they carry DOL inputs and certificate inputs; the terminal's parameters,
// AID entries and authority keys become parameter inputs. The contactless roads tapped once give the
// seeds of the contactless-answer targets (their cards' own answers).

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ContactlessAnswers.h"
#include "HostileCard.h"
#include "rsa.h"
#include "TransactionRig.h"
#include "store/EMVDataControl.h"
#include "store/TlvCursor.h"

namespace {

using Bytes = std::vector<uint8_t>;

class RecordingCard : public vcard::Card {
 public:
  explicit RecordingCard(std::unique_ptr<vcard::Card> inner) : inner_(std::move(inner)) {}
  std::vector<uint8_t> powerOn(vcard::Interface where) override { return inner_->powerOn(where); }
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override {
    auto answer = inner_->transmit(command, length);
    answers.push_back(answer);
    return answer;
  }
  int contactProtocol() const override { return inner_->contactProtocol(); }
  std::vector<Bytes> answers;

 private:
  std::unique_ptr<vcard::Card> inner_;
};

void write(const std::string& dir, const std::string& name, const Bytes& bytes) {
  mkdir(dir.c_str(), 0755);
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The torn-log seeds: a log of two records (one with a PSN), then the bytes that steer the calls
// (attribute set, maximum, life, date, time, the slot to remove); and the RECOVER AC seeds: the
// answers a card gives for a torn TC, ARQC or AAC, with and without a signature, and a refusal.
void tornSeeds(const std::string& root) {
  Bytes image(4404, 0);
  image[0] = 2;
  image[1] = 5;
  image[2] = 0x2C;
  image[3] = 0x01;
  for (int slot = 0; slot < 2; ++slot) {
    TornTransaction_Stru r{};
    r.exitFalg = 1;
    r.amountAuthorised[5] = 0x10;
    const uint8_t pan[8] = {0x54, 0x13, 0x33, 0x00, 0x89, 0x01, 0x01, static_cast<uint8_t>(0x36 + slot)};
    r.panLength = 8;
    std::copy(pan, pan + 8, r.pan);
    r.panSequenceNumberPresent = static_cast<uint8_t>(slot);
    r.panSequenceNumber = 1;
    r.cdol1DataLength = 4;
    r.drdolDataLength = 4;
    for (int i = 0; i < 4; ++i) r.cdol1Data[i] = r.drdolData[i] = static_cast<uint8_t>(0x11 * (i + 1));
    r.pDOLRelatedDataLength = 4;
    r.pDOLRelatedData[0] = 0x83;
    r.pDOLRelatedData[1] = 0x02;
    r.RefControlParameter = 0x40;
    r.idsStatus = static_cast<uint8_t>(slot == 0 ? 0x00 : 0xC0);
    r.dsSummary1Length = static_cast<uint8_t>(slot == 0 ? 0 : 8);
    r.transDate[0] = 0x26;
    r.transDate[1] = 0x12;
    r.transDate[2] = 0x27;
    r.transTime[0] = 0x10;
    r.transTime[2] = static_cast<uint8_t>(slot);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
    std::copy(bytes, bytes + sizeof r, image.begin() + 4 + slot * 880);
  }
  write(root + "/torn", "two-records", image);
  Bytes steered = image;
  const Bytes steer = {1, 9, 0x01, 0x2C, 0x26, 0x12, 0x28, 0x00, 0x00, 0x10, 1};
  steered.insert(steered.end(), steer.begin(), steer.end());
  write(root + "/torn", "two-records-steered", steered);

  const Bytes head = {0x9F, 0x36, 0x02, 0x00, 0x08, 0x9F, 0x26, 0x08, 1, 2, 3, 4, 5, 6, 7, 8,
                      0x9F, 0x10, 0x07, 0x06, 0x01, 0x0A, 0x03, 0xA0, 0x00, 0x00};
  const uint8_t cids[] = {0x40, 0x80, 0x00};
  for (uint8_t cid : cids) {
    Bytes value = {0x9F, 0x27, 0x01, cid};
    value.insert(value.end(), head.begin(), head.end());
    Bytes answer = {0x77, static_cast<uint8_t>(value.size())};
    answer.insert(answer.end(), value.begin(), value.end());
    answer.push_back(0x90);
    answer.push_back(0x00);
    write(root + "/recoverac", "cid-" + std::to_string(cid), answer);
  }
  Bytes signedValue = {0x9F, 0x27, 0x01, 0x40, 0x9F, 0x36, 0x02, 0x00, 0x08, 0x9F, 0x4B, 0x81, 0x80};
  signedValue.insert(signedValue.end(), 128, 0x6A);
  Bytes signedAnswer = {0x77, 0x81, static_cast<uint8_t>(signedValue.size())};
  signedAnswer.insert(signedAnswer.end(), signedValue.begin(), signedValue.end());
  signedAnswer.push_back(0x90);
  signedAnswer.push_back(0x00);
  write(root + "/recoverac", "signed", signedAnswer);
  write(root + "/recoverac", "refused", {0x69, 0x85});
}

// Every primitive object of a template tree, as TLV.
void flatten(const uint8_t* data, size_t length, Bytes& out, std::vector<Bytes>& dols, int depth = 0) {
  TlvCursor cursor(data, length);
  TlvItem item;
  while (cursor.next(&item) == TlvStatus::Ok) {
    if (item.constructed() && depth < 8) {
      flatten(item.value, item.length, out, dols, depth + 1);
      continue;
    }
    out.insert(out.end(), item.raw, item.raw + item.rawLength);
    if (item.tag == 0x8C || item.tag == 0x8D || item.tag == 0x9F38 || item.tag == 0x9F49 || item.tag == 0x97) {
      dols.emplace_back(item.value, item.value + item.length);
    }
  }
}

// The value of a top-level object of a TLV string, or empty.
Bytes valueOf(const Bytes& tlv, int tag) {
  TlvItem item;
  if (!tlvFind(tlv.data(), tlv.size(), tag, &item)) return {};
  return Bytes(item.value, item.value + item.length);
}

// The card data with the issuer certificate 90 replaced by its recovered form under the card's
// authority key (for the key-recovery target's identity key); empty when the card has none.
Bytes withRecoveredIssuerCert(const Bytes& cardData, const Bytes& aid, const std::vector<Bytes>& authorityKeys) {
  const Bytes cert = valueOf(cardData, 0x90);
  const Bytes index = valueOf(cardData, 0x8F);
  if (cert.empty() || index.size() != 1 || aid.size() < 5) return {};
  for (const Bytes& key : authorityKeys) {
    const Bytes rid = valueOf(key, 0x9F06), keyIndex = valueOf(key, 0x9F22);
    const Bytes modulus = valueOf(key, 0xDF02), exponent = valueOf(key, 0xDF04);
    if (rid != Bytes(aid.begin(), aid.begin() + 5) || keyIndex != index || modulus.size() != cert.size()) continue;
    Bytes plain(cert.size());
    if (RSAPublicOp(modulus.data(), static_cast<int>(modulus.size()), exponent.data(),
                    static_cast<int>(exponent.size()), cert.data(), static_cast<int>(cert.size()),
                    plain.data()) != RSA_RESULT_DONE) {
      return {};
    }
    Bytes out = {0x90, 0x81, static_cast<uint8_t>(plain.size())};
    out.insert(out.end(), plain.begin(), plain.end());
    TlvCursor cursor(cardData.data(), cardData.size());
    TlvItem item;
    while (cursor.next(&item) == TlvStatus::Ok) {
      if (item.tag != 0x90) out.insert(out.end(), item.raw, item.raw + item.rawLength);
    }
    return out;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz-seeds <output dir>\n");
    return 2;
  }
  const std::string root = argv[1];
  mkdir(root.c_str(), 0755);
  tornSeeds(root);
  const std::string dir = txrig::profileDir();
  const std::vector<std::string> profiles = {"contact-cda", "contact-t1-pse-sda", "contact-t0-aidlist-dda",
                                             "contact-offline-pin", "contact-sm2-cda", "minimal-contact"};
  std::vector<std::string> paths;
  for (const auto& p : profiles) paths.push_back(dir + "/" + p + ".json");
  txrig::Terminal terminal = txrig::defaultTerminal(paths);
  txrig::setUp(terminal);

  Bytes terminalTlv = {0};
  terminalTlv.insert(terminalTlv.end(), terminal.parameters.begin(), terminal.parameters.end());
  write(root + "/params", "terminal-tlv", terminalTlv);
  for (size_t i = 0; i < terminal.applications.size(); ++i) {
    Bytes aid = {2};
    aid.insert(aid.end(), terminal.applications[i].begin(), terminal.applications[i].end());
    write(root + "/params", "aid-" + std::to_string(i), aid);
  }
  for (size_t i = 0; i < terminal.authorityKeys.size(); ++i) {
    Bytes key = {3};
    key.insert(key.end(), terminal.authorityKeys[i].begin(), terminal.authorityKeys[i].end());
    write(root + "/params", "capk-" + std::to_string(i), key);
  }

  int count = 0;
  for (const auto& name : profiles) {
    std::string error;
    auto card = vcard::loadCardProfile(dir + "/" + name + ".json", error);
    if (!card) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    auto recording = std::make_shared<RecordingCard>(std::move(card));
    const int protocol = recording->contactProtocol();
    txrig::Options options;
    txrig::Result result = txrig::run(recording, options);
    std::printf("%s: %s, %zu answers\n", name.c_str(), txrig::outcomeName(result.outcome), recording->answers.size());

    // An issuer authentication data object and an empty script template as the issuer's answer.
    const Bytes issuerData = {0x91, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 0x30, 0x30,
                              0x72, 0x0B, 0x9F, 0x18, 0x04, 0, 0, 0, 1, 0x86, 0x02, 0x80, 0x00};
    write(root + "/hostile", name, hostile::buildInput(protocol == 0 ? 4 : 0, issuerData, recording->answers));
    write(root + "/hostile", name + "-declined", hostile::buildInput(protocol == 0 ? 5 : 1, {}, recording->answers));

    Bytes cardData;
    std::vector<Bytes> dols;
    for (size_t i = 0; i < recording->answers.size(); ++i) {
      const Bytes& a = recording->answers[i];
      if (a.size() <= 2) continue;
      Bytes body(a.begin(), a.end() - 2);
      write(root + "/tlv", name + "-" + std::to_string(i), body);
      flatten(body.data(), body.size(), cardData, dols);
    }
    write(root + "/recovery", name, cardData);
    const Bytes recovered = withRecoveredIssuerCert(cardData, valueOf(cardData, 0x84), terminal.authorityKeys);
    if (!recovered.empty()) write(root + "/recovery", name + "-recovered", recovered);
    for (size_t i = 0; i < dols.size(); ++i) {
      Bytes input = {static_cast<uint8_t>(cardData.size() >> 8), static_cast<uint8_t>(cardData.size())};
      input.insert(input.end(), cardData.begin(), cardData.end());
      input.insert(input.end(), dols[i].begin(), dols[i].end());
      write(root + "/dol", name + "-" + std::to_string(i), input);
    }
    ++count;
  }
  std::printf("seeds for %d profiles in %s\n", count, root.c_str());
  std::printf("contactless answer seeds: %d\n", contactless::writeSeeds(root));
  return 0;
}
