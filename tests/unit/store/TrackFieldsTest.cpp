/*
 * Checks the readers that pick PAN, expiry, service code and discretionary data out of track 1 and
 * track 2 text. The inputs are heap blocks without a terminator, passed with their length, and the
 * fields come back without one too, so the tests build each string from a pointer and a count.
 * Return values differ by function: 1 for the PAN readers, and the field's length or the offset
 * where the data starts for the others, with 0 for failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "store/TrackFields.h"

namespace {

// The text in a heap block of exactly its length (no NUL), so the sanitizer build catches over-reads.
class Text {
 public:
  explicit Text(const std::string& s) : size_(s.size()), data_(new char[s.size()]) {
    std::copy(s.begin(), s.end(), data_.get());
  }
  const char* data() const { return data_.get(); }
  int size() const { return static_cast<int>(size_); }

 private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

const std::string kPan = "4761739001010010";
// Offsets in this text: separator 16, expiry 17 to 20, service code 21 to 23, discretionary data
// from 24, 13 characters long.
const std::string kTrack2 = kPan + "=" + "2512" + "201" + "1234567890123";

TEST(Track2, FieldsOfACompleteTrack) {
  for (char separator : {'=', 'D'}) {
    SCOPED_TRACE(separator);
    std::string track = kTrack2;
    track[16] = separator;
    Text text(track);

    char pan[TRACK_PAN_MAX_DIGITS];
    uint16_t panLength = 0;
    ASSERT_EQ(track2_get_pan(pan, &panLength, text.data(), text.size()), 1);
    EXPECT_EQ(std::string(pan, panLength), kPan);

    char expiry[4];
    char service[3];
    // Cleared so that the value checked below must come from track2_split and not from the call
    // before.
    panLength = 0;
    ASSERT_EQ(track2_split(pan, &panLength, expiry, service, text.data(), text.size()), 1);
    EXPECT_EQ(std::string(pan, panLength), kPan);
    EXPECT_EQ(std::string(expiry, 4), "2512");
    EXPECT_EQ(std::string(service, 3), "201");

    char code[3] = {};
    EXPECT_EQ(track2_get_service_code(code, text.data(), text.size()), 3);
    EXPECT_EQ(std::string(code, 3), "201");

    std::vector<char> dd(track.size());
    uint16_t ddLength = 0;
    // The return value is the offset 24; the length 13 comes back through the pointer.
    EXPECT_EQ(getTrack2DiscretionaryData(dd.data(), &ddLength, text.data(), text.size()), 24);
    EXPECT_EQ(std::string(dd.data(), ddLength), "1234567890123");
  }
}

TEST(Track2, EmptyDiscretionaryDataAndLongestPan) {
  Text shortest("4761=2512201");
  char dd[12];
  // Starts at 99 to show that a length of 0 is written; the offset 12 equals the text's size.
  uint16_t ddLength = 99;
  EXPECT_EQ(getTrack2DiscretionaryData(dd, &ddLength, shortest.data(), shortest.size()), 12);
  EXPECT_EQ(ddLength, 0);

  Text nineteen("4761739001010010123=2512201");
  char pan[TRACK_PAN_MAX_DIGITS];
  uint16_t panLength = 0;
  EXPECT_EQ(track2_get_pan(pan, &panLength, nineteen.data(), nineteen.size()), 1);
  EXPECT_EQ(panLength, 19);
}

struct BadTrack {
  std::string text;
  const char* log;  // what getTrack2DiscretionaryData logs
};

TEST(Track2, MalformedTextsAreRefused) {
  // After the separator 7 characters are needed, 4 for the expiry and 3 for the service code, so
  // 4761=25122 falls two short. In the log -1 stands for a position that was not found, and a
  // leading separator gives panEnd 0 without a start.
  const BadTrack cases[] = {
      {"=25122011234", "panStart = -1, panEnd = 0"},   // separator first
      {"D25122011234", "panStart = -1, panEnd = 0"},
      {"47X1=2512201", "panStart = -1, panEnd = -1"},  // neither digit nor separator
      {"", "panStart = -1, panEnd = -1"},
      {"4761739001010010", "panStart = 0, panEnd = -1"},  // no separator
      {"4761=25122", "panStart = 0, panEnd = 4"},          // ends inside the service code
      {"4761=", "panStart = 0, panEnd = 4"},
  };
  for (const BadTrack& c : cases) {
    SCOPED_TRACE(c.text);
    Text text(c.text);
    char pan[TRACK_PAN_MAX_DIGITS];
    char expiry[4];
    char service[3];
    uint16_t n = 0;
    EXPECT_EQ(track2_split(pan, &n, expiry, service, text.data(), text.size()), 0);
    EXPECT_EQ(track2_get_service_code(service, text.data(), text.size()), 0);
    LogCapture log;
    // The extra byte gives even the empty text a real output buffer.
    std::vector<char> dd(c.text.size() + 1);
    EXPECT_EQ(getTrack2DiscretionaryData(dd.data(), &n, text.data(), text.size()), 0);
    EXPECT_TRUE(log.contains(std::string("getTrack2DiscretionaryData false, ") + c.log));
  }
  // A short track still has a PAN.
  Text shortTrack("4761=25");
  char pan[TRACK_PAN_MAX_DIGITS];
  uint16_t n = 0;
  EXPECT_EQ(track2_get_pan(pan, &n, shortTrack.data(), shortTrack.size()), 1);
  EXPECT_EQ(n, 4);
}

TEST(Track2, PanLongerThanNineteenDigitsIsRefused) {
  Text twenty("47617390010100101234=2512201");
  char pan[TRACK_PAN_MAX_DIGITS];
  char expiry[4];
  char service[3];
  uint16_t n = 0;
  EXPECT_EQ(track2_get_pan(pan, &n, twenty.data(), twenty.size()), 0);
  EXPECT_EQ(track2_split(pan, &n, expiry, service, twenty.data(), twenty.size()), 0);
  // The other fields do not depend on the PAN's length.
  EXPECT_EQ(track2_get_service_code(service, twenty.data(), twenty.size()), 3);
  // 20 digits, the separator and 7 characters make 28, which is both the size and the offset
  // returned.
  char dd[28];
  EXPECT_EQ(getTrack2DiscretionaryData(dd, &n, twenty.data(), twenty.size()), 28);
  EXPECT_EQ(n, 0);
}

TEST(Track1, DiscretionaryDataAfterTheSecondCaret) {
  // B, 16 digits, ^ at 17, 15-character name, ^ at 33, 2512 201, then 9 characters from 41.
  Text track("B4761739001010010^CARDHOLDER/TEST^2512201123456789");
  // Holds 50 characters; the shorter texts below reuse it.
  std::vector<char> dd(static_cast<size_t>(track.size()));
  uint16_t n = 0;
  EXPECT_EQ(track1_get_discretionary_data(dd.data(), &n, track.data(), track.size()), 41);
  EXPECT_EQ(std::string(dd.data(), n), "123456789");

  Text noSecond("B4761739001010010^CARDHOLDER/TEST");
  EXPECT_EQ(track1_get_discretionary_data(dd.data(), &n, noSecond.data(), noSecond.size()), 0);
  Text cut("B4761^NAME^25122");
  EXPECT_EQ(track1_get_discretionary_data(dd.data(), &n, cut.data(), cut.size()), 0);
  Text empty("B4761^NAME^2512201");
  n = 7;
  // Success with nothing to copy: the offset 18 tells this from the failures above, which return
  // 0.
  EXPECT_EQ(track1_get_discretionary_data(dd.data(), &n, empty.data(), empty.size()), 18);
  EXPECT_EQ(n, 0);
}

}  // namespace
