// The torn-transaction log over a temporary file: the file image, where a record goes, which card
// finds its record, and when a record is too old to recover.

#include "logs/TornTransaction.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/EMVDataControl.h"
#include "support/ScopedKernelEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The image is a 4-byte header followed by five record slots: 4 + 5 * 880 = 4404. The header holds
// the number of records in use, the maximum number, and the maximum life in two bytes.
constexpr size_t kFileSize = 4404;
// Has to equal sizeof(TornTransaction_Stru), because slots read from the file are compared with
// the raw bytes of the struct. A change to the struct's size changes this number and the file size
// with it.
constexpr size_t kRecordSize = 880;
const Bytes kPan = {0x54, 0x13, 0x33, 0x00, 0x89, 0x00, 0x00, 0x39};

// A file that cannot be opened yields an empty vector, so a missing file shows up as a size
// mismatch.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation matters when a case writes a shorter file over the full image left by the case before
// it.
void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A record torn at the given date and time (BCD), for a card with a PAN and optionally a PSN.
TornTransaction_Stru record(const uint8_t* date, const Bytes& time, const Bytes& pan = kPan, int psn = -1) {
  TornTransaction_Stru r;
  // Zeroes the padding as well as the fields, which lets the tests compare whole records with
  // memcmp.
  std::memset(&r, 0, sizeof r);
  // This is the record's first byte, the in-use mark that removal sets back to 0.
  r.exitFalg = 1;
  r.panLength = static_cast<uint8_t>(pan.size());
  std::memcpy(r.pan, pan.data(), pan.size());
  // A negative psn leaves both the present flag and the number at 0.
  if (psn >= 0) {
    r.panSequenceNumberPresent = 1;
    r.panSequenceNumber = static_cast<uint8_t>(psn);
  }
  std::memcpy(r.transDate, date, 3);
  std::memcpy(r.transTime, time.data(), 3);
  r.amountAuthorised[5] = 0x42;  // marks the record's data
  return r;
}

const uint8_t kToday[3] = {0x26, 0x12, 0x27};
const uint8_t kYesterday[3] = {0x26, 0x12, 0x26};

class TornLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tornlog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/torn.log";
    env_->tornLogPath = path_;
  }
  void TearDown() override {
    log_.reset();
    for (const std::string& name : entries()) std::remove((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }
  // readdir64: a 32-bit build's readdir cannot hold the 64-bit entries of a host file system.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent64* e = readdir64(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
      }
      closedir(d);
    }
    return names;
  }
  TornTransaction& open(int maxRecords = 5, int maxLife = 300) {
    log_ = std::make_unique<TornTransaction>();
    log_->setTornRecordAttr(static_cast<unsigned char>(maxRecords), static_cast<unsigned short>(maxLife));
    return *log_;
  }
  // The record bytes of a slot as the file holds them.
  Bytes slotInFile(int index) const {
    const Bytes file = readFile(path_);
    if (file.size() != kFileSize) return {};
    return Bytes(file.begin() + 4 + index * kRecordSize, file.begin() + 4 + (index + 1) * kRecordSize);
  }

  ScopedKernelEnvironment env_;
  std::string dir_;
  std::string path_;
  std::unique_ptr<TornTransaction> log_;
};

TEST_F(TornLog, FileOfAnotherSizeIsReplacedByAZeroedImage) {
  struct Case {
    const char* name;
    size_t size;
  };
  const Case cases[] = {{"OneByteShort", kFileSize - 1}, {"OneByteLong", kFileSize + 1}, {"Empty", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path_, Bytes(c.size, 0x5A));
    TornTransaction& log = open();
    // Bytes 1 to 3 are expected to be 0 although open() has just set 5 records and 300 seconds:
    // setting the attributes alone does not write the header.
    EXPECT_EQ(readFile(path_), Bytes(kFileSize, 0x00));
    EXPECT_EQ(log.getRecordTotal(), 0);
  }
}

TEST_F(TornLog, MissingFileIsCreatedAndAWholeImageIsLoaded) {
  TornTransaction& first = open();
  EXPECT_EQ(readFile(path_).size(), kFileSize);
  TornTransaction_Stru r = record(kToday, Bytes{0x10, 0x00, 0x00});
  ASSERT_EQ(first.saveTornTransaction(&r), 1);
  // Drops the copy in memory, so the second log can get the record only from the file.
  log_.reset();

  // A restart finds the record as it was stored, byte for byte.
  TornTransaction& second = open();
  EXPECT_EQ(second.getRecordTotal(), 1);
  TornTransaction_Stru copy;
  ASSERT_EQ(second.isTornTransaction(0, &copy), 1);
  EXPECT_EQ(std::memcmp(&copy, &r, sizeof r), 0);
  const Bytes file = readFile(path_);
  EXPECT_EQ(file[0], 1);                       // records in use
  // 300 is 0x012C, so byte 2 holds 0x2C and byte 3 holds 0x01.
  EXPECT_EQ(file[2] | (file[3] << 8), 300);    // maximum life, little-endian
}

// Each case fills the log exactly to its maximum, saves one record more, and looks for the 0x77
// mark of that record in the slot that has to give way.
TEST_F(TornLog, FullLogReplacesTheRecordTornEarliestInTheDay) {
  struct Case {
    const char* name;
    int maxRecords;
    std::vector<std::vector<uint8_t>> times;  // of the records already in the log
    int replaced;
    int totalAfter;
  };
  // In the first case slots 1 and 3 share the smallest time, 09:59:59, and the lower slot is the
  // one replaced. The count stays at the maximum because the new record takes over a used slot.
  const Case cases[] = {
      {"FiveUsedSmallestTimeSlot1",
       5,
       {{0x10, 0x00, 0x05}, {0x09, 0x59, 0x59}, {0x10, 0x01, 0x00}, {0x09, 0x59, 0x59}, {0x10, 0x02, 0x00}},
       1,
       5},
      {"MaximumOneReplacesSlot0", 1, {{0x08, 0x00, 0x00}}, 0, 1},
      {"TwoUsedSecondOlder", 2, {{0x12, 0x00, 0x00}, {0x11, 0x00, 0x00}}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TornTransaction& log = open(c.maxRecords);
    // The previous case left its records in the file, and they would fill slots before this case's
    // own.
    log.clearTornTransactionFile();
    for (const auto& t : c.times) {
      TornTransaction_Stru r = record(kToday, t);
      ASSERT_EQ(log.saveTornTransaction(&r), 1);
    }
    TornTransaction_Stru newest = record(kToday, Bytes{0x13, 0x00, 0x00});
    newest.amountAuthorised[5] = 0x77;
    ASSERT_EQ(log.saveTornTransaction(&newest), 1);
    EXPECT_EQ(log.getRecordTotal(), c.totalAfter);
    const Bytes slot = slotInFile(c.replaced);
    ASSERT_EQ(slot.size(), kRecordSize);
    EXPECT_EQ(slot[offsetof(TornTransaction_Stru, amountAuthorised) + 5], 0x77);
  }
}

// The oldest record, handed over when the log is full, is the one torn first: midnight between
// two records makes the one of the day before older, whatever the time of day says.
TEST_F(TornLog, OldestIsTheOneTornFirstAcrossMidnight) {
  struct Stored {
    Bytes date;
    Bytes time;
  };
  struct Case {
    const char* name;
    std::vector<Stored> stored;
    int oldest;
  };
  const Bytes today(kToday, kToday + 3);
  const Bytes yesterday(kYesterday, kYesterday + 3);
  const Case cases[] = {
      {"YesterdayLateTodayEarly", {{today, {0x00, 0x01, 0x00}}, {yesterday, {0x23, 0x59, 0x00}}}, 1},
      {"SameDayEarlierTime", {{today, {0x10, 0x00, 0x00}}, {today, {0x09, 0x00, 0x00}}}, 1},
      {"LastYear", {{{0x27, 0x01, 0x01}, {0x00, 0x00, 0x05}}, {{0x26, 0x12, 0x31}, {0x23, 0x59, 0x59}}}, 1},
      {"FirstOfTwoEqual", {{today, {0x10, 0x00, 0x00}}, {today, {0x10, 0x00, 0x00}}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two slots: both in use, so the next save replaces the oldest.
    TornTransaction& log = open(2, 300);
    log.clearTornTransactionFile();
    for (const Stored& s : c.stored) {
      TornTransaction_Stru r = record(s.date.data(), s.time);
      ASSERT_EQ(log.saveTornTransaction(&r), 1);
    }
    EXPECT_EQ(log.findOldestTornTransaction(nullptr), c.oldest);
    TornTransaction_Stru newest = record(kToday, Bytes{0x12, 0x00, 0x00});
    newest.amountAuthorised[5] = 0x77;
    ASSERT_EQ(log.saveTornTransaction(&newest), 1);
    EXPECT_EQ(slotInFile(c.oldest)[offsetof(TornTransaction_Stru, amountAuthorised) + 5], 0x77);
    EXPECT_EQ(slotInFile(1 - c.oldest)[offsetof(TornTransaction_Stru, amountAuthorised) + 5], 0x42);
  }
}

// With the limit held at five, the sixth save reuses a slot and the count stays at 5; a limit of
// nine would give 6.
TEST_F(TornLog, MaximumAboveFiveIsFive) {
  TornTransaction& log = open(9, 60);
  for (int i = 0; i < 6; ++i) {
    TornTransaction_Stru r = record(kToday, Bytes{0x10, 0x00, static_cast<uint8_t>(i)});
    ASSERT_EQ(log.saveTornTransaction(&r), 1);
  }
  EXPECT_EQ(log.getRecordTotal(), 5);
  EXPECT_EQ(log.getMaxLife(), 60);
  EXPECT_EQ(readFile(path_)[1], 5);
}

TEST_F(TornLog, RemovingKeepsTheDataAndOnlyClearsTheInUseByte) {
  TornTransaction& log = open();
  TornTransaction_Stru a = record(kToday, Bytes{0x10, 0x00, 0x00});
  TornTransaction_Stru b = record(kToday, Bytes{0x10, 0x00, 0x01});
  ASSERT_EQ(log.saveTornTransaction(&a), 1);
  ASSERT_EQ(log.saveTornTransaction(&b), 1);
  log.removeTornTransaction(0);
  EXPECT_EQ(log.getRecordTotal(), 1);
  EXPECT_EQ(log.isTornTransaction(0, nullptr), 0);
  EXPECT_EQ(log.isTornTransaction(1, nullptr), 1);
  Bytes expected(reinterpret_cast<const uint8_t*>(&a), reinterpret_cast<const uint8_t*>(&a) + sizeof a);
  expected[0] = 0;
  EXPECT_EQ(slotInFile(0), expected);
  // A record kept above a lowered maximum is still removed once it was handed over; the count
  // is of the slots below the maximum.
  log.setTornRecordAttr(1, 300);
  log.removeTornTransaction(1);
  EXPECT_EQ(log.isTornTransaction(1, nullptr), 0);
  EXPECT_EQ(slotInFile(1)[0], 0);
  EXPECT_EQ(log.getRecordTotal(), 1);
  // Removing a free slot changes nothing.
  log.removeTornTransaction(1);
  log.removeTornTransaction(0);
  EXPECT_EQ(log.getRecordTotal(), 1);
  // The freed slot is the next one used.
  TornTransaction_Stru c = record(kToday, Bytes{0x11, 0x00, 0x00});
  c.amountAuthorised[5] = 0x99;
  ASSERT_EQ(log.saveTornTransaction(&c), 1);
  EXPECT_EQ(slotInFile(0)[offsetof(TornTransaction_Stru, amountAuthorised) + 5], 0x99);
}

TEST_F(TornLog, FindsTheCardByPanAndPanSequenceNumber) {
  struct Case {
    const char* name;
    Bytes storedPan;
    int storedPsn;  // -1 none
    Bytes cardPan;
    int cardPsn;
    bool found;
  };
  // Sequence numbers match when both sides lack one or both have the same one. The PAN's length
  // counts too: the first seven bytes of an eight-byte PAN are no match.
  const Case cases[] = {
      {"SamePanNoPsn", kPan, -1, kPan, -1, true},
      {"SamePanSamePsn", kPan, 1, kPan, 1, true},
      {"CardPsnRecordWithout", kPan, -1, kPan, 1, false},
      {"CardWithoutRecordPsn", kPan, 1, kPan, -1, false},
      {"OtherPsn", kPan, 1, kPan, 2, false},
      {"OtherPan", kPan, -1, {0x54, 0x13, 0x33, 0x00, 0x89, 0x00, 0x00, 0x40}, -1, false},
      {"PanPrefixOnly", kPan, -1, Bytes(kPan.begin(), kPan.end() - 1), -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TornTransaction& log = open();
    log.clearTornTransactionFile();
    // Takes slot 0, so a hit has to be index 1 and a search that returned the first record
    // regardless of its PAN would fail.
    TornTransaction_Stru other = record(kToday, Bytes{0x09, 0x00, 0x00}, {0x11, 0x22, 0x33});
    TornTransaction_Stru r = record(kToday, Bytes{0x10, 0x00, 0x00}, c.storedPan, c.storedPsn);
    ASSERT_EQ(log.saveTornTransaction(&other), 1);
    ASSERT_EQ(log.saveTornTransaction(&r), 1);
    Bytes pan = c.cardPan;
    TornTransaction_Stru out;
    std::memset(&out, 0, sizeof out);
    const int index = log.findTornTransaction(pan.data(), static_cast<unsigned short>(pan.size()),
                                              static_cast<unsigned char>(c.cardPsn < 0 ? 0 : c.cardPsn),
                                              c.cardPsn < 0 ? 0 : 1, &out);
    EXPECT_EQ(index, c.found ? 1 : -1);
    if (c.found) {
      EXPECT_EQ(std::memcmp(&out, &r, sizeof r), 0);
    }
  }
}

TEST_F(TornLog, RecordsTooOldAreExpiredButStillCounted) {
  struct Case {
    const char* name;
    Bytes tornOn;
    Bytes tornAt;
    Bytes today;
    Bytes now;
    bool expired;
  };
  const Bytes today(kToday, kToday + 3);
  const Bytes yesterday(kYesterday, kYesterday + 3);
  const Case cases[] = {
      {"YesterdaySameTimeOfDay", yesterday, {0x23, 0x59, 0x59}, today, {0x23, 0x59, 0x59}, true},
      {"ExactlyMaxLife", today, {0x10, 0x00, 0x00}, today, {0x10, 0x05, 0x00}, false},
      {"OneSecondOverMaxLife", today, {0x10, 0x00, 0x00}, today, {0x10, 0x05, 0x01}, true},
      // Midnight between the tear and now: the age runs on through it.
      {"TwentySecondsAcrossMidnight", yesterday, {0x23, 0x59, 0x50}, today, {0x00, 0x00, 0x10}, false},
      {"MaxLifeAcrossMidnight", yesterday, {0x23, 0x57, 0x30}, today, {0x00, 0x02, 0x30}, false},
      {"OverMaxLifeAcrossMidnight", yesterday, {0x23, 0x57, 0x30}, today, {0x00, 0x02, 0x31}, true},
      {"AcrossTheEndOfAMonth", {0x26, 0x02, 0x28}, {0x23, 0x59, 0x00}, {0x26, 0x03, 0x01}, {0x00, 0x01, 0x00}, false},
      {"AcrossALeapDay", {0x28, 0x02, 0x28}, {0x23, 0x59, 0x00}, {0x28, 0x03, 0x01}, {0x00, 0x01, 0x00}, true},
      {"AcrossTheEndOfAYear", {0x26, 0x12, 0x31}, {0x23, 0x58, 0x00}, {0x27, 0x01, 0x01}, {0x00, 0x01, 0x00}, false},
      // Later than now: the clock was set back; such a record is not trusted to be recent.
      {"TornLaterTheSameDay", today, {0x10, 0x00, 0x00}, today, {0x09, 0x00, 0x00}, true},
      {"TornTomorrow", {0x26, 0x12, 0x28}, {0x00, 0x00, 0x01}, today, {0x23, 0x59, 0x59}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TornTransaction& log = open(5, 300);
    log.clearTornTransactionFile();
    TornTransaction_Stru r = record(c.tornOn.data(), c.tornAt);
    ASSERT_EQ(log.saveTornTransaction(&r), 1);
    Bytes date = c.today;
    Bytes now = c.now;
    EXPECT_EQ(log.calcValidTornTransactionNumbers(date.data(), now.data()), 1);
    EXPECT_EQ(slotInFile(0)[offsetof(TornTransaction_Stru, expired)], c.expired ? 1 : 0);
    Bytes pan = kPan;
    EXPECT_EQ(log.findTornTransaction(pan.data(), static_cast<unsigned short>(pan.size()), 0, 0, nullptr),
              c.expired ? -1 : 0);
    // The oldest record is found whether it expired or not.
    EXPECT_EQ(log.findOldestTornTransaction(nullptr), 0);
  }
}

TEST_F(TornLog, EmptyOrDisabledLogCountsNothing) {
  TornTransaction& log = open(5, 300);
  uint8_t today[3] = {0x26, 0x12, 0x27};
  uint8_t now[3] = {0x10, 0x00, 0x00};
  EXPECT_EQ(log.calcValidTornTransactionNumbers(today, now), 0);
  TornTransaction_Stru r = record(kToday, Bytes(now, now + 3));
  ASSERT_EQ(log.saveTornTransaction(&r), 1);
  // A maximum of 0 turns the log off: the record saved just above is no longer counted or found.
  log.setTornRecordAttr(0, 300);
  EXPECT_EQ(log.calcValidTornTransactionNumbers(today, now), 0);
  EXPECT_EQ(log.getRecordTotal(), 0);
  Bytes pan = kPan;
  EXPECT_EQ(log.findTornTransaction(pan.data(), static_cast<unsigned short>(pan.size()), 0, 0, nullptr), -1);
}

TEST_F(TornLog, ClearingWipesTheRecordsAndKeepsTheSettings) {
  TornTransaction& log = open(3, 120);
  TornTransaction_Stru r = record(kToday, Bytes{0x10, 0x00, 0x00});
  ASSERT_EQ(log.saveTornTransaction(&r), 1);
  log.clearTornTransactionFile();
  // The header keeps a count of 0, the maximum of 3 and the life of 120, which fits in byte 2 and
  // leaves byte 3 at 0.
  Bytes expected(kFileSize, 0x00);
  expected[1] = 3;
  expected[2] = 120;
  EXPECT_EQ(readFile(path_), expected);
}

TEST_F(TornLog, SavingWithoutAFileFails) {
  TornTransaction& log = open();
  // The path changes after open(), so the log starts with a good file and then cannot create one
  // in a directory that does not exist. TearDown works from path_ and still removes the first
  // file.
  env_->tornLogPath = dir_ + "/no-such-dir/torn.log";
  TornTransaction_Stru r = record(kToday, Bytes{0x10, 0x00, 0x00});
  EXPECT_EQ(log.saveTornTransaction(&r), 0);
  // The failed save must not leave the record in memory either.
  EXPECT_EQ(log.getRecordTotal(), 0);
  EXPECT_EQ(log.isTornTransaction(0, nullptr), 0);
}

// The k-th save of the kill test below: amount k, torn k seconds after midnight.
uint8_t bcdOf(int v) { return static_cast<uint8_t>(((v / 10 % 10) << 4) | (v % 10)); }
// Its data fields all through the record carry k too, so that a record written in part differs
// from every whole one.
TornTransaction_Stru numberedRecord(int k) {
  const Bytes time = {bcdOf(k / 3600), bcdOf(k / 60 % 60), bcdOf(k % 60)};
  TornTransaction_Stru r = record(kToday, time);
  for (int i = 5, v = k; i >= 0; --i, v /= 100) r.amountAuthorised[i] = bcdOf(v % 100);
  std::memset(r.cdol1Data, k & 0xFF, sizeof r.cdol1Data);
  std::memset(r.drdolData, (k >> 8) & 0xFF, sizeof r.drdolData);
  std::memset(r.pDOLRelatedData, k & 0xFF, sizeof r.pDOLRelatedData);
  return r;
}

// The file after saves 1 to n into a log of five records of at most 300 s: the k-th save goes to
// slot (k - 1) mod 5, the one torn earliest once the log is full.
Bytes fileAfterSaves(int n) {
  Bytes image(kFileSize, 0x00);
  image[0] = static_cast<uint8_t>(n < 5 ? n : 5);
  image[1] = 5;
  image[2] = 0x2C;
  image[3] = 0x01;
  for (int k = 1; k <= n; ++k) {
    const TornTransaction_Stru r = numberedRecord(k);
    std::memcpy(&image[4 + ((k - 1) % 5) * kRecordSize], &r, kRecordSize);
  }
  return image;
}

TEST_F(TornLog, WriteCutShortKeepsThePreviousLog) {
  {
    TornTransaction log;
    log.setTornRecordAttr(5, 300);
    for (int k = 1; k <= 2; ++k) {
      TornTransaction_Stru r = numberedRecord(k);
      ASSERT_EQ(log.saveTornTransaction(&r), 1);
    }
  }
  ASSERT_EQ(readFile(path_), fileAfterSaves(2));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Files may grow to 100 bytes only: the new image cannot be written whole.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    TornTransaction log;
    log.setTornRecordAttr(5, 300);
    TornTransaction_Stru r = numberedRecord(3);
    _exit(log.saveTornTransaction(&r) == 0 ? 0 : 1);  // the save reports that it did not land
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(path_), fileAfterSaves(2));
  EXPECT_EQ(entries(), std::vector<std::string>{"torn.log"});
  TornTransaction reread;
  EXPECT_EQ(reread.getRecordTotal(), 2);
}

TEST_F(TornLog, SaveKilledMidWriteNeverLeavesALogThatReadsBackWrong) {
  constexpr int kKills = 25;
  int roundsWithSaves = 0;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(round);
    for (const std::string& name : entries()) std::remove((dir_ + "/" + name).c_str());
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(started[0]);
      TornTransaction log;
      log.setTornRecordAttr(5, 300);
      for (int k = 1; k < 86400; ++k) {
        TornTransaction_Stru r = numberedRecord(k);
        if (log.saveTornTransaction(&r) != 1) _exit(3);
        if (k == 1) {
          // The kill is timed from the first save that returned, so a slow machine still kills
          // the child in the middle of its saves rather than before the first one.
          const char one = 1;
          if (write(started[1], &one, 1) != 1) _exit(2);
          close(started[1]);
        }
      }
      _exit(0);
    }
    close(started[1]);
    char one = 0;
    ASSERT_EQ(read(started[0], &one, 1), 1);
    close(started[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;

    const Bytes file = readFile(path_);
    ASSERT_EQ(file.size(), kFileSize);
    // Which save landed last: the highest amount among the slots.
    int saves = 0;
    for (int slot = 0; slot < 5; ++slot) {
      const uint8_t* a = &file[4 + slot * kRecordSize + offsetof(TornTransaction_Stru, amountAuthorised)];
      int k = 0;
      for (int i = 0; i < 6; ++i) k = k * 100 + (a[i] >> 4) * 10 + (a[i] & 0x0F);
      if (k > saves) saves = k;
    }
    EXPECT_EQ(file, fileAfterSaves(saves));
    if (saves > 0) ++roundsWithSaves;
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A restart reads the same records back, not a wiped log.
    TornTransaction reread;
    EXPECT_EQ(reread.getRecordTotal(), saves < 5 ? saves : 5);
    const Bytes expected = fileAfterSaves(saves);
    for (int slot = 0; slot < 5; ++slot) {
      TornTransaction_Stru copy;
      const bool inUse = expected[4 + slot * kRecordSize] != 0;
      ASSERT_EQ(reread.isTornTransaction(static_cast<unsigned char>(slot), &copy), inUse ? 1 : 0);
      if (inUse) {
        EXPECT_EQ(std::memcmp(&copy, &expected[4 + slot * kRecordSize], kRecordSize), 0);
      }
    }
    EXPECT_EQ(readFile(path_), expected);  // reading did not rewrite it
  }
  EXPECT_EQ(roundsWithSaves, kKills);  // a save that returned lasts, whenever the kill comes
}

}  // namespace
