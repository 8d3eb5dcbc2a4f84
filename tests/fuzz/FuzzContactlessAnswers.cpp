// The contactless card answers whose parsers the kernel meets only on a tap: GET PROCESSING OPTIONS
// of every contactless kernel, COMPUTE CRYPTOGRAPHIC CHECKSUM, EXCHANGE RELAY RESISTANCE DATA and
// GET DATA. Each input runs one contactless transaction through the kernel's exports on the stand-in
// reader with a virtual card (a bundled profile, or a small card of the scheme) whose answers to
// one kind of command come from the input; every other command gets the card's own answer.
//
// Input: one byte choosing the road (modulo the roads of the target), then chunks of a two-byte
// big-endian length and that many bytes (a length past the end takes what is left), each the
// answer (data and SW1 SW2) to the next command of the target's kind. When the chunks run out the
// card answers for itself.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "ContactlessAnswers.h"
#ifdef FUZZ_KERNEL_LINKED
#include "common/KernelEnvironment.h"
#endif
#include "FuzzEntries.h"
#include "TransactionRig.h"
#include "tolvexan_sim.h"

namespace contactless {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const char* text) {
  Bytes out;
  for (size_t i = 0; text[i] != '\0' && text[i + 1] != '\0'; i += 2) {
    const char pair[3] = {text[i], text[i + 1], '\0'};
    out.push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
  }
  return out;
}

// A small contactless card of a scheme: PPSE entry with the kernel identifier, a PDOL asking for
// the terminal transaction qualifiers, amount and unpredictable number, one record.
std::string schemeCard(const char* aid, const char* kernelId) {
  return std::string(R"({"contactless": {"activation": "3B8880010000000000000000"}, "ppse": {},
    "applications": [{"aid": ")") + aid + R"(", "interfaces": ["contactless"],
      "fci": {"50": "54455354", "87": "01", "9F38": "9F66049F02069F03069F1A025F2A029A039C019F3704"},
      "directoryEntry": {"50": "54455354", "87": "01", "9F2A": ")" + kernelId + R"("},
      "gpo": {"format": 2, "aip": "0080", "afl": "08010100",
              "extra": {"57": "5413330089010136D30122010000000000000F", "9F10": "06011203A00000"}},
      "records": [{"sfi": 1, "record": 1, "data": {"5A": "5413330089010136", "5F24": "301231",
                   "5F34": "01"}}]}]})";
}

struct Road {
  const char* name;
  const char* profile;         // bundled profile, or nullptr for schemeAid's small card
  const char* schemeAid;
  const char* kernelIdentifier;
  bool dataStorage;            // the application asks for data storage, balances and tags to read
};

const Road kGpoRoads[] = {
    {"paypass-emv", "paypass-emv", nullptr, nullptr, false},
    {"paypass-magstripe", "paypass-magstripe", nullptr, nullptr, false},
    {"paypass-ids", "paypass-ids", nullptr, nullptr, true},
    {"paywave-qvsdc", "contactless-ppse-fdda", nullptr, nullptr, false},
    {"expresspay", nullptr, "A00000002501", "04", false},
    {"jcb", nullptr, "A0000000651010", "05", false},
    {"dpas", nullptr, "A0000001523010", "06", false},
    {"zip", nullptr, "A0000003241010", "06", false},
    {"qpboc", nullptr, "A000000333010102", "07", false},
};
const Road kChecksumRoads[] = {{"paypass-magstripe", "paypass-magstripe", nullptr, nullptr, false}};
const Road kRelayRoads[] = {
    {"paypass-emv", "paypass-emv", nullptr, nullptr, false},
    {"paypass-ids", "paypass-ids", nullptr, nullptr, true},
};
const Road kGetDataRoads[] = {
    {"paypass-ids", "paypass-ids", nullptr, nullptr, true},
    {"paypass-ids-aes", "paypass-ids-aes", nullptr, nullptr, true},
};

struct Target {
  const char* corpus;
  const char* command;  // CLA INS of the commands whose answers come from the input
  const Road* roads;
  size_t roadCount;
};

const Target kTargets[] = {
    {"gpo", "\x80\xA8", kGpoRoads, sizeof kGpoRoads / sizeof kGpoRoads[0]},
    {"checksum", "\x80\x2A", kChecksumRoads, 1},
    {"relay", "\x80\xEA", kRelayRoads, sizeof kRelayRoads / sizeof kRelayRoads[0]},
    {"getdata", "\x80\xCA", kGetDataRoads, sizeof kGetDataRoads / sizeof kGetDataRoads[0]},
};

// Answers the commands of one kind from a list, the rest from the card itself; records what the
// card itself answered to that kind (for the seeds).
class SplicedCard : public vcard::Card {
 public:
  SplicedCard(std::unique_ptr<vcard::Card> inner, const char* command, std::vector<Bytes> answers)
      : inner_(std::move(inner)), command_(command), answers_(std::move(answers)) {}
  std::vector<uint8_t> powerOn(vcard::Interface where) override { return inner_->powerOn(where); }
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override {
    std::vector<uint8_t> own = inner_->transmit(command, length);
    const bool ofKind = length >= 2 && command[0] == static_cast<uint8_t>(command_[0]) &&
                        command[1] == static_cast<uint8_t>(command_[1]);
    if (!ofKind) return own;
    recorded.push_back(own);
    if (next_ >= answers_.size()) return own;
    std::vector<uint8_t> answer = answers_[next_++];
    if (answer.size() < 2) answer.insert(answer.end(), {0x6F, 0x00});
    return answer;
  }
  std::vector<Bytes> recorded;

 private:
  std::unique_ptr<vcard::Card> inner_;
  const char* command_;
  std::vector<Bytes> answers_;
  size_t next_ = 0;
};

std::vector<Bytes> chunks(const uint8_t* data, size_t size) {
  std::vector<Bytes> out;
  size_t pos = 0;
  while (pos < size) {
    size_t length = size - pos >= 2 ? static_cast<size_t>(data[pos]) << 8 | data[pos + 1] : 0;
    pos += size - pos >= 2 ? 2 : size - pos;
    if (length > size - pos) length = size - pos;
    out.emplace_back(data + pos, data + pos + length);
    pos += length;
  }
  return out;
}

#ifdef FUZZ_KERNEL_LINKED
// The kernel's pauses (the tones of an error, the back-off of a refused checksum) shortened: a fuzz
// input ends in an error most of the time, and the pauses change nothing the parsers do. (The
// normal builds replay through libChipKernel.so, whose environment is its own.)
void shortSleep(unsigned micros) { usleep(micros < 100 ? micros : 100); }
#endif

void setUpOnce() {
  static bool ready = [] {
#ifdef FUZZ_KERNEL_LINKED
    kernelEnvironment().sleepMicros = shortSleep;
#endif
    const std::string dir = txrig::profileDir();
    txrig::Terminal terminal = txrig::defaultTerminal(
        {dir + "/contactless-ppse-fdda.json", dir + "/paypass-ids.json", dir + "/paypass-emv.json"});
    for (const Road& road : kGpoRoads) {
      if (road.schemeAid == nullptr) continue;
      Bytes entry = {0x9F, 0x06, static_cast<uint8_t>(std::string(road.schemeAid).size() / 2)};
      const Bytes aid = hex(road.schemeAid);
      entry.insert(entry.end(), aid.begin(), aid.end());
      const Bytes rest = hex("DF0101009F090200969F1B0400001388DF2006000000100000DF1906000000050000"
                             "DF2106000000030000");
      entry.insert(entry.end(), rest.begin(), rest.end());
      terminal.contactlessApplications.push_back(entry);
    }
    txrig::setUp(terminal);
    tvx_sim_contactless_set_poll_interval(1);
    return true;
  }();
  (void)ready;
}

std::unique_ptr<vcard::Card> roadCard(const Road& road) {
  std::string error;
  std::unique_ptr<vcard::Card> card =
      road.profile != nullptr
          ? vcard::loadCardProfile(txrig::profileDir() + "/" + road.profile + ".json", error)
          : vcard::parseCardProfile(schemeCard(road.schemeAid, road.kernelIdentifier), road.name,
                                    vcard::CardOptions(), error);
  if (!card) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return card;
}

txrig::Options roadOptions(const Road& road) {
  txrig::Options options;
  options.contactless = true;
  options.passLimit = 12;
  if (road.dataStorage) {
    options.tags = {{0x9F5C, hex("0102030405060708")}, {0xDF810D, hex("02")},  {0xDF62, hex("00")},
                    {0xDF8108, hex("40")},             {0xDF810A, hex("00")},  {0xDF8109, hex("1122334455667788")},
                    {0xDF8104, {}},                    {0xDF8105, {}},         {0xDF8112, hex("9F509F70")},
                    {0xFF8103, hex("9F7004A1A2A3A4")}};
  }
  return options;
}

int run(const Target& target, const uint8_t* data, size_t size) {
  setUpOnce();
  const Road& road = target.roads[size == 0 ? 0 : data[0] % target.roadCount];
  auto card = std::make_shared<SplicedCard>(roadCard(road), target.command,
                                            size == 0 ? std::vector<Bytes>() : chunks(data + 1, size - 1));
  txrig::Result result = txrig::run(card, roadOptions(road));
  if (result.outcome == txrig::Outcome::Hang || result.outcome == txrig::Outcome::NoCardEvent) {
    std::fprintf(stderr, "the kernel hung: %s after %d passes\n", txrig::outcomeName(result.outcome), result.passes);
    std::abort();
  }
  return 0;
}

void write(const std::string& dir, const std::string& name, const Bytes& bytes) {
  mkdir(dir.c_str(), 0755);
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int writeSeeds(const std::string& root) {
  setUpOnce();
  int count = 0;
  for (const Target& target : kTargets) {
    for (size_t i = 0; i < target.roadCount; ++i) {
      const Road& road = target.roads[i];
      auto card = std::make_shared<SplicedCard>(roadCard(road), target.command, std::vector<Bytes>());
      txrig::Result result = txrig::run(card, roadOptions(road));
      Bytes input = {static_cast<uint8_t>(i)};
      for (const Bytes& answer : card->recorded) {
        input.push_back(static_cast<uint8_t>(answer.size() >> 8));
        input.push_back(static_cast<uint8_t>(answer.size()));
        input.insert(input.end(), answer.begin(), answer.end());
      }
      std::printf("%s/%s: %s, %zu answers\n", target.corpus, road.name, txrig::outcomeName(result.outcome),
                  card->recorded.size());
      write(root + "/" + target.corpus, road.name, input);
      ++count;
    }
  }
  return count;
}

}  // namespace contactless

int fuzzGpoAnswer(const uint8_t* data, size_t size) { return contactless::run(contactless::kTargets[0], data, size); }
int fuzzChecksumAnswer(const uint8_t* data, size_t size) {
  return contactless::run(contactless::kTargets[1], data, size);
}
int fuzzRelayAnswer(const uint8_t* data, size_t size) { return contactless::run(contactless::kTargets[2], data, size); }
int fuzzGetDataAnswer(const uint8_t* data, size_t size) {
  return contactless::run(contactless::kTargets[3], data, size);
}
