/*
 * Checks how a JSON terminal configuration becomes TLV byte strings, and which message a bad one
 * gives. Each fixture test writes its JSON to a temporary file through load(), which hands the
 * same path to loadTerminalConfig, so the real file-reading road is covered. One test compares
 * exact bytes, one walks a table of broken inputs and compares the start of each message, and two
 * plain tests use a path that does not exist and the configuration kept in the source tree.
 */
#include "TerminalConfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class TerminalConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/terminal-config-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed: load() opens the file again by path.
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  bool load(const std::string& text, TerminalConfig& config, std::string& error) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it. A named stream would still hold the text in its buffer.
    // Opening also truncates, so a second load() in one test starts from an empty file.
    std::ofstream(path_) << text;
    return loadTerminalConfig(path_, config, error);
  }

  std::string path_;
};

TEST_F(TerminalConfigFile, ObjectsBecomeTlvStringsWithBerLengths) {
  const std::string longValue(2 * 130, 'A');  // 130 bytes: a two-byte length 81 82
  TerminalConfig config;
  std::string error;
  ASSERT_TRUE(load(R"({"terminal": {"9F1A": "0840", "DF8117": "E0"},
                       "applications": [{"9F06": "A0000000031010"}],
                       "authorityKeys": [{"DF02": ")" + longValue + R"("}],
                       "transaction": {"amount": "2500", "type": "09"}})",
                   config, error))
      << error;
  // nlohmann orders object members by key: 9F1A before DF8117.
  EXPECT_EQ(config.terminalTlv,
            (std::vector<uint8_t>{0x9F, 0x1A, 0x02, 0x08, 0x40, 0xDF, 0x81, 0x17, 0x01, 0xE0}));
  ASSERT_EQ(config.applicationTlvs.size(), 1u);
  EXPECT_EQ(config.applicationTlvs[0],
            (std::vector<uint8_t>{0x9F, 0x06, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10}));
  ASSERT_EQ(config.authorityKeyTlvs.size(), 1u);
  const auto& key = config.authorityKeyTlvs[0];
  // Two tag bytes (DF 02), two length bytes (81 82) and 130 value bytes. This stays an ASSERT
  // because the lines below index into the vector.
  ASSERT_EQ(key.size(), 4u + 130u);
  EXPECT_EQ(key[0], 0xDF);
  EXPECT_EQ(key[1], 0x02);
  EXPECT_EQ(key[2], 0x81);
  EXPECT_EQ(key[3], 130);
  EXPECT_EQ(config.amount, "2500");
  EXPECT_EQ(config.transactionType, 0x09);
}

TEST_F(TerminalConfigFile, BadInputNamesTheFileTheFieldAndTheReason) {
  struct Case {
    const char* text;
    const char* expected;  // what follows "<file>: "
  };
  // Each input breaks one rule, and its other parts must pass, or a different message would come
  // first: "terminal": {} and "applications": [{}] are therefore accepted as they stand. The bad
  // values sit just outside their limits where there is one: 9F1 has an odd number of digits,
  // 1234567890123 has 13 digits against 12, and 100 is three hex digits against two.
  const Case cases[] = {
      {"{", "not valid JSON"},
      {"[]", "(top level): must be an object"},
      {R"({"applications": [{"9F06": "A0"}]})", "terminal: is missing"},
      {R"({"terminal": {}, "applications": []})", "applications: at least one is needed"},
      {R"({"terminal": {"9F1": "00"}, "applications": [{}]})", "terminal.9F1: a tag is 1 to 3 bytes of hex"},
      {R"({"terminal": {"9F1A11223344": "00"}, "applications": [{}]})",
       "terminal.9F1A11223344: a tag is 1 to 3 bytes of hex"},
      {R"({"terminal": {"9F1A": 840}, "applications": [{}]})", "terminal.9F1A: the value must be a hex string"},
      {R"({"terminal": {"9F1A": "08G0"}, "applications": [{}]})", "terminal.9F1A: the value is not hexadecimal"},
      {R"({"terminal": {}, "applications": {"9F06": "A0"}})", "applications: must be a list of objects"},
      {R"({"terminal": {}, "applications": ["A0"]})", "applications[0]: must be an object of tag: hex value"},
      {R"({"terminal": {}, "applications": [{}], "transaction": {"amount": "12a"}})",
       "transaction.amount: must be 1 to 12 decimal digits"},
      {R"({"terminal": {}, "applications": [{}], "transaction": {"amount": "1234567890123"}})",
       "transaction.amount: must be 1 to 12 decimal digits"},
      {R"({"terminal": {}, "applications": [{}], "transaction": {"type": "100"}})",
       "transaction.type: must be one byte of hex (9C)"},
      {R"({"terminal": {}, "applications": [{}], "offlinePinKeys": "0011"})",
       "offlinePinKeys: must be 56 bytes of hex"},
      {R"({"terminal": {}, "applications": [{}], "authorityKeyFiles": "keys.json"})",
       "authorityKeyFiles: must be a list of file names"},
      {R"({"terminal": {}, "applications": [{}], "authorityKeyFiles": ["/nonexistent/key.json"]})",
       "authorityKeyFiles[0]: /nonexistent/key.json cannot be opened"},
  };
  for (const Case& c : cases) {
    TerminalConfig config;
    std::string error;
    EXPECT_FALSE(load(c.text, config, error)) << c.text;
    // rfind with position 0 can match only at the start, so this is a "starts with" test; text
    // after the expected part, such as a parser's own detail, is allowed.
    EXPECT_EQ(error.rfind(path_ + ": " + c.expected, 0), 0u) << "got: " << error;
  }
}

TEST(TerminalConfig, AMissingFileIsNamed) {
  TerminalConfig config;
  std::string error;
  EXPECT_FALSE(loadTerminalConfig("/nonexistent/terminal.json", config, error));
  EXPECT_EQ(error, "/nonexistent/terminal.json: cannot be opened");
}

TEST(TerminalConfig, TheBundledConfigurationLoads) {
  TerminalConfig config;
  std::string error;
  ASSERT_TRUE(loadTerminalConfig(std::string(PTS_SOURCE_DIR) + "/tools/demo/terminal.json", config, error))
      << error;
  EXPECT_FALSE(config.terminalTlv.empty());
  EXPECT_FALSE(config.applicationTlvs.empty());
  EXPECT_EQ(config.offlinePinKeys.size(), 56u);
  // The seven authority keys of the bundled cards, from the issuer tool's files.
  ASSERT_EQ(config.authorityKeyTlvs.size(), 7u);
  EXPECT_EQ(config.authorityKeyTlvs[0][0], 0x9F);
  EXPECT_EQ(config.authorityKeyTlvs[0][1], 0x06);
}

}  // namespace
