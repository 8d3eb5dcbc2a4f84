#include "CardProfileSummary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "TerminalConfig.h"

namespace {

struct Case {
  const char* name;
  const char* json;
  bool contact;
  bool contactless;
  bool pin;
  const char* description;
};

class CardProfileSummaryFile : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char name[] = "/tmp/card-summary-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

TEST_P(CardProfileSummaryFile, TellsTheReaderThePinAndTheDescription) {
  const Case& c = GetParam();
  std::ofstream(path_) << c.json;
  CardProfileSummary summary;
  std::string error;
  ASSERT_TRUE(readCardProfileSummary(path_, summary, error)) << error;
  EXPECT_EQ(summary.contact, c.contact);
  EXPECT_EQ(summary.contactless, c.contactless);
  EXPECT_EQ(summary.offlinePin, c.pin);
  EXPECT_EQ(summary.description, c.description);
}

const Case kCases[] = {
    {"ContactOnly", R"({"description": "d", "contact": {"atr": "3B00"}, "applications": [{}]})", true, false, false,
     "d"},
    {"ContactlessOnly", R"({"contactless": {"activation": "3B00"}, "applications": []})", false, true, false, ""},
    {"Both", R"({"contact": {}, "contactless": {}})", true, true, false, ""},
    {"PinInSecondApplication", R"({"contact": {}, "applications": [{"aid": "A0"}, {"pin": {"value": "1234"}}]})",
     true, false, true, ""},
};
INSTANTIATE_TEST_SUITE_P(Profiles, CardProfileSummaryFile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(CardProfileSummary, UnreadableFilesAreRefusedWithTheirName) {
  CardProfileSummary summary;
  std::string error;
  EXPECT_FALSE(readCardProfileSummary("/nonexistent/card.json", summary, error));
  EXPECT_EQ(error, "/nonexistent/card.json: cannot be opened");
}

// Every bundled profile has a description for the demo's list, answers on some interface, and meets
// an application entry of the demo's terminal on the reader the demo presents it to.
TEST(CardProfileSummary, EveryBundledProfileMeetsTheDemosTerminal) {
  std::vector<std::string> errors;
  const std::string folder = std::string(PTS_SOURCE_DIR) + "/platform/card/profiles";
  const std::vector<CardProfileSummary> profiles = listCardProfiles(folder, errors);
  EXPECT_TRUE(errors.empty()) << errors.front();
  ASSERT_GE(profiles.size(), 10u);
  TerminalConfig config;
  std::string error;
  ASSERT_TRUE(loadTerminalConfig(std::string(PTS_SOURCE_DIR) + "/tools/demo/terminal.json", config, error)) << error;
  ASSERT_FALSE(config.contactlessApplicationTlvs.empty());
  // The 9F06 of each entry (one- and two-byte tags, lengths below 128 as the demo's file writes them).
  auto aidsOf = [](const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<std::string> aids;
    for (const auto& e : entries) {
      for (size_t pos = 0; pos + 2 <= e.size();) {
        const size_t tagLength = (e[pos] & 0x1F) == 0x1F ? 2 : 1;
        const size_t length = e[pos + tagLength];
        const size_t value = pos + tagLength + 1;
        if (tagLength == 2 && e[pos] == 0x9F && e[pos + 1] == 0x06) {
          std::string hex;
          char b[3];
          for (size_t i = 0; i < length && value + i < e.size(); ++i) {
            std::snprintf(b, sizeof b, "%02X", e[value + i]);
            hex += b;
          }
          aids.push_back(hex);
        }
        pos = value + length;
      }
    }
    return aids;
  };
  const std::vector<std::string> contactAids = aidsOf(config.applicationTlvs);
  const std::vector<std::string> contactlessAids = aidsOf(config.contactlessApplicationTlvs);
  for (const CardProfileSummary& p : profiles) {
    SCOPED_TRACE(p.file);
    EXPECT_FALSE(p.description.empty());
    EXPECT_TRUE(p.contact || p.contactless);
    std::ifstream in(p.file);
    const nlohmann::json root = nlohmann::json::parse(in);
    if (!root.contains("applications")) continue;  // a replay transcript
    const bool tapped = p.contactless && !p.contact;
    const std::vector<std::string>& aids = tapped ? contactlessAids : contactAids;
    bool met = false;
    for (const auto& app : root["applications"]) {
      std::string aid = app["aid"].get<std::string>();
      for (const std::string& a : aids) met = met || aid.rfind(a, 0) == 0;
    }
    EXPECT_TRUE(met) << "no application entry of the demo's terminal for this card";
  }
}

}  // namespace
