// Replays saved fuzz inputs through the fuzz targets' entries in the normal builds: every file in
// regression/<target>/ (inputs that once crashed or hung a target, kept after the fix) and, when
// present, the generated seeds in $PTS_BUILD_DIR/fuzz-seeds/<target>/.

#include <gtest/gtest.h>

#include <android/log.h>
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzEntries.h"

namespace {

// FUZZ_LOG=1 shows the kernel's log while the inputs replay.
const bool kLogShown = [] {
  const char* log = std::getenv("FUZZ_LOG");
  if (log == nullptr || log[0] != '1') return false;
  __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
  __android_log_set_logger(__android_log_stderr_logger);
  return true;
}();

struct Target {
  const char* name;
  int (*entry)(const uint8_t*, size_t);
};

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  return files;
}

void replay(const Target& target) {
  std::vector<std::string> files = filesIn(std::string(FUZZ_REGRESSION_DIR) + "/" + target.name);
  if (const char* build = std::getenv("PTS_BUILD_DIR")) {
    for (auto& f : filesIn(std::string(build) + "/fuzz-seeds/" + target.name)) files.push_back(f);
  }
  for (const auto& file : files) {
    SCOPED_TRACE(file);
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(0, target.entry(bytes.data(), bytes.size()));
  }
  // The empty input and single bytes reach every early exit.
  EXPECT_EQ(0, target.entry(nullptr, 0));
  for (int b = 0; b < 256; b += 51) {
    const uint8_t one = static_cast<uint8_t>(b);
    EXPECT_EQ(0, target.entry(&one, 1));
  }
}

}  // namespace

#if defined(FUZZ_REGRESSION_HOSTILE)
TEST(FuzzRegression, HostileCard) { replay({"hostile", fuzzHostileCard}); }
#elif defined(FUZZ_REGRESSION_TORN)
TEST(FuzzRegression, TornLog) { replay({"torn", fuzzTornLog}); }
TEST(FuzzRegression, RecoverAc) { replay({"recoverac", fuzzRecoverAc}); }
#elif defined(FUZZ_REGRESSION_CONTACTLESS)
TEST(FuzzRegression, GpoAnswer) { replay({"gpo", fuzzGpoAnswer}); }
TEST(FuzzRegression, ChecksumAnswer) { replay({"checksum", fuzzChecksumAnswer}); }
TEST(FuzzRegression, RelayAnswer) { replay({"relay", fuzzRelayAnswer}); }
TEST(FuzzRegression, GetDataAnswer) { replay({"getdata", fuzzGetDataAnswer}); }
#else
TEST(FuzzRegression, Tlv) { replay({"tlv", fuzzTlv}); }
TEST(FuzzRegression, Dol) { replay({"dol", fuzzDol}); }
TEST(FuzzRegression, Params) { replay({"params", fuzzParams}); }
TEST(FuzzRegression, KeyRecovery) { replay({"recovery", fuzzKeyRecovery}); }
#endif
