// Application selection end to end: libChipKernel.so loaded as a bridge loads it, a virtual card in
// the stand-in reader, and the application's side of the candidate-list pause through the exports.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "api/KernelStartup.h"
#include "store/EmvConstants.h"
#include "tolvexan_sim.h"
#include "tolvexan_sim.hpp"

namespace {

std::string hex(const uint8_t* bytes, int count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < count; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

std::vector<uint8_t> bytes(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// What the application's callbacks received.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> cardEvents;
  std::vector<std::array<uint8_t, 2>> records;
};
Received g_received;

void onCardEvent(int event) {
  std::lock_guard<std::mutex> lock(g_received.mutex);
  g_received.cardEvents.push_back(event);
  g_received.changed.notify_all();
}

void onProcessRecord(const uint8_t* record) {
  std::lock_guard<std::mutex> lock(g_received.mutex);
  g_received.records.push_back({record[0], record[1]});
  g_received.changed.notify_all();
}

// The exports this test uses, bound by name as a bridge binds them.
struct Kernel {
  void* handle = nullptr;
  int (*kernelInitialize)(KernelCallback_Stru*) = nullptr;
  int (*transInitialize)() = nullptr;
  int (*setKernelType)(uint8_t) = nullptr;
  int (*setTransType)(uint8_t) = nullptr;
  int (*setTransAmount)(const uint8_t*) = nullptr;
  int (*processNext)() = nullptr;
  int (*getCandidateList)(uint8_t*, int) = nullptr;
  int (*setCandidateListResult)(int) = nullptr;
  int (*getTagData)(int, uint8_t*, int) = nullptr;
  int (*aidClear)() = nullptr;
  int (*aidAdd)(const uint8_t*, int) = nullptr;
  int (*contactlessAidClear)() = nullptr;
  int (*contactlessAidAdd)(const uint8_t*, int) = nullptr;
  int (*openReader)(int) = nullptr;
  int (*closeReader)(int) = nullptr;

  template <typename T>
  void bind(T& fn, const char* name) {
    fn = reinterpret_cast<T>(dlsym(handle, name));
    if (fn == nullptr) ADD_FAILURE() << "missing export " << name;
  }
  bool load() {
    const char* dir = std::getenv("PTS_BUILD_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/lib/libChipKernel.so";
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
      return false;
    }
    bind(kernelInitialize, "emv_kernel_initialize");
    bind(transInitialize, "emv_trans_initialize");
    bind(setKernelType, "emv_set_kernel_type");
    bind(setTransType, "emv_set_trans_type");
    bind(setTransAmount, "emv_set_trans_amount");
    bind(processNext, "emv_process_next");
    bind(getCandidateList, "emv_get_candidate_list");
    bind(setCandidateListResult, "emv_set_candidate_list_result");
    bind(getTagData, "emv_get_tag_data");
    bind(aidClear, "emv_aidparam_clear");
    bind(aidAdd, "emv_aidparam_add");
    bind(contactlessAidClear, "emv_contactless_aidparam_clear");
    bind(contactlessAidAdd, "emv_contactless_aidparam_add");
    bind(openReader, "open_reader");
    bind(closeReader, "close_reader");
    return true;
  }
};

Kernel& kernel() {
  static Kernel k;
  static bool loaded = [] {
    if (!k.load()) return false;
    static KernelCallback_Stru callbacks = {onCardEvent, onProcessRecord};
    return k.kernelInitialize(&callbacks) == 1;
  }();
  EXPECT_TRUE(loaded);
  return k;
}

std::string profile(const char* name) { return std::string(SELECTION_PROFILES) + "/" + name; }

class SelectionE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(kernel().handle, nullptr);
    tvx_sim_reset();
    std::lock_guard<std::mutex> lock(g_received.mutex);
    g_received.cardEvents.clear();
    g_received.records.clear();
  }
  void TearDown() override {
    kernel().closeReader(0);
    tvx_sim_reset();
  }

  bool waitForCardEvent(int event) {
    std::unique_lock<std::mutex> lock(g_received.mutex);
    return g_received.changed.wait_for(lock, std::chrono::seconds(5), [event] {
      for (int e : g_received.cardEvents) {
        if (e == event) return true;
      }
      return false;
    });
  }

  // One emv_process_next and the status record it brings.
  std::array<uint8_t, 2> pass() {
    size_t before;
    {
      std::lock_guard<std::mutex> lock(g_received.mutex);
      before = g_received.records.size();
    }
    EXPECT_EQ(kernel().processNext(), 0);
    std::unique_lock<std::mutex> lock(g_received.mutex);
    const bool arrived = g_received.changed.wait_for(lock, std::chrono::seconds(5),
                                                     [before] { return g_received.records.size() > before; });
    EXPECT_TRUE(arrived);
    return arrived ? g_received.records.back() : std::array<uint8_t, 2>{0xFF, 0xFF};
  }

  void startTransaction(uint8_t kernelType) {
    kernel().transInitialize();
    ASSERT_EQ(kernel().setKernelType(kernelType), 0);
    kernel().setTransType(0x00);
    kernel().setTransAmount(reinterpret_cast<const uint8_t*>("1000"));
    tvx_sim_record_clear();
  }

  static std::vector<std::string> commands() {
    std::vector<std::string> out;
    for (const std::string& line : tvx::sim::records()) {
      for (const char* name : {"smart_card_transmit(", "contactless_card_transmit("}) {
        if (line.rfind(name, 0) != 0) continue;
        const size_t first = line.find(", ");
        const size_t second = line.find(", ", first + 2);
        out.push_back(line.substr(first + 2, second - first - 2));
      }
    }
    return out;
  }

  static std::string tag(int tagNumber) {
    uint8_t value[64];
    const int n = kernel().getTagData(tagNumber, value, sizeof value);
    return n > 0 ? hex(value, n) : "";
  }

  static std::string candidateList() {
    uint8_t list[256];
    const int count = kernel().getCandidateList(list, sizeof list);
    std::string text = std::to_string(count) + ":";
    int pos = 0;
    for (int i = 0; i < count && pos < static_cast<int>(sizeof list); ++i) {
      const int n = list[pos++];
      text += "[" + std::string(reinterpret_cast<const char*>(list + pos), static_cast<size_t>(n)) + "]";
      pos += n;
    }
    return text;
  }

  static void addAid(bool contactless, const std::string& aid) {
    const std::vector<uint8_t> tlv = bytes("9F06" + hex(std::vector<uint8_t>{static_cast<uint8_t>(aid.size() / 2)}.data(), 1) + aid);
    const int result = contactless ? kernel().contactlessAidAdd(tlv.data(), static_cast<int>(tlv.size()))
                                   : kernel().aidAdd(tlv.data(), static_cast<int>(tlv.size()));
    ASSERT_EQ(result, 0);
  }
};

// Two candidates from the PSE of a T=0 card: the pause, the list as the application shows it, the
// application's choice of the second, and its final selection.
TEST_F(SelectionE2e, ContactPseChoiceByTheApplication) {
  kernel().aidClear();
  kernel().contactlessAidClear();
  addAid(false, "A0000000031010");
  addAid(false, "A0000000041010");
  ASSERT_EQ(tvx_sim_contact_insert(0, profile("two-apps-pse-t0.json").c_str()), 0) << tvx_sim_last_error();
  ASSERT_EQ(kernel().openReader(1), 0);
  ASSERT_TRUE(waitForCardEvent(CARD_INSERTED));
  startTransaction(KERNEL_TYPE_CONTACT);

  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST}));
  EXPECT_EQ(commands(), (std::vector<std::string>{"00A404000E315041592E5359532E4444463031", "00C0000017",
                                                  "00B2010C00", "00B2010C36", "00B2020C00"}));
  // By priority: MC (01) then the application with the preferred name (02).
  EXPECT_EQ(candidateList(), "2:[MC][VISA CREDIT]");

  tvx_sim_record_clear();
  ASSERT_EQ(kernel().setCandidateListResult(1), 1);
  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED}));
  EXPECT_EQ(commands(), (std::vector<std::string>{"00A4040007A0000000031010", "00C0000028"}));
  EXPECT_EQ(tag(0x84), "A0000000031010");
  EXPECT_EQ(tag(0x4F), "A0000000031010");
  EXPECT_EQ(tag(0x9F12), "5649534120435245444954");
  EXPECT_EQ(tag(0x9F39), "05");
}

// One candidate that asks for the cardholder's confirmation pauses even alone (T=1, list of AIDs).
TEST_F(SelectionE2e, ContactSingleCandidateWithConfirmation) {
  kernel().aidClear();
  kernel().contactlessAidClear();
  addAid(false, "A0000000031010");
  ASSERT_EQ(tvx_sim_contact_insert(0, profile("one-app-confirm-t1.json").c_str()), 0) << tvx_sim_last_error();
  ASSERT_EQ(kernel().openReader(1), 0);
  ASSERT_TRUE(waitForCardEvent(CARD_INSERTED));
  startTransaction(KERNEL_TYPE_CONTACT);

  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_CONTINUE, EMV_CANDIDATE_LIST}));
  EXPECT_EQ(commands(), (std::vector<std::string>{"00A404000E315041592E5359532E444446303100",
                                                  "00A4040007A000000003101000"}));
  EXPECT_EQ(candidateList(), "1:[VISA]");
  tvx_sim_record_clear();
  ASSERT_EQ(kernel().setCandidateListResult(0), 1);
  EXPECT_EQ(pass(), (std::array<uint8_t, 2>{PROCESS_STATUS_CONTINUE, EMV_APP_SELECTED}));
  EXPECT_EQ(commands(), (std::vector<std::string>{"00A4040007A000000003101000"}));
}

// A contactless card: the PPSE gives two candidates and the first by priority is selected at once;
// on the contactless road initiation follows in the same pass, so selection's part is the commands
// up to GET PROCESSING OPTIONS and the data objects of the selected application.
TEST_F(SelectionE2e, ContactlessPpseSelectsTheFirstByPriority) {
  kernel().aidClear();
  kernel().contactlessAidClear();
  addAid(true, "A0000009991010");
  addAid(true, "A0000009992020");
  ASSERT_EQ(kernel().openReader(2), 0);
  ASSERT_EQ(tvx_sim_contactless_tap(profile("ppse-two-apps.json").c_str()), 0) << tvx_sim_last_error();
  ASSERT_TRUE(waitForCardEvent(CARD_INSERTED));
  startTransaction(KERNEL_TYPE_CONTACTLESS);

  pass();
  const std::vector<std::string> sent = commands();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 2),
            (std::vector<std::string>{"00A404000E325041592E5359532E444446303100", "00A4040007A000000999202000"}));
  EXPECT_EQ(sent[2].substr(0, 4), "80A8");  // initiation took over the selected application
  EXPECT_EQ(tag(0x84), "A0000009992020");
  EXPECT_EQ(tag(0x9F4D), "0B0A");
  EXPECT_EQ(tag(0x9F39), "07");
}

}  // namespace
