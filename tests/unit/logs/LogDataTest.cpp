#include "logs/LogData.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/EMVDataControl.h"
#include "store/EmvConstants.h"
#include "store/TagIndex.h"
#include "support/ScopedKernelEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Two header bytes and ten records of 20 bytes: 2 + 10 * 20 = 202.
constexpr size_t kFileSize = 202;
const Bytes kPan = {0x47, 0x61, 0x73, 0x90, 0x01, 0x01, 0x01, 0x19};
// The PAN field of a record has ten bytes, so an 8-byte PAN is followed by two FF bytes.
// getTotalAmount gets no length and is given this full form.
const Bytes kPanRecordForm = {0x47, 0x61, 0x73, 0x90, 0x01, 0x01, 0x01, 0x19, 0xFF, 0xFF};

// Twelve BCD digits of an amount in minor units.
Bytes amount(unsigned long long minor) {
  Bytes out(6, 0);
  for (int i = 5; i >= 0; --i) {
    // Packs two decimal digits a round, from the last byte backwards: 550 gives 50 in byte 5, then
    // 05 in byte 4, so 00 00 00 00 05 50.
    out[static_cast<size_t>(i)] = static_cast<uint8_t>((minor % 10) | ((minor / 10 % 10) << 4));
    minor /= 100;
  }
  return out;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// readdir64: a 32-bit build's readdir cannot hold the 64-bit entries of a host file system.
std::vector<std::string> directoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent64* e = readdir64(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// One 20-byte record as the file holds it.
Bytes record(const Bytes& pan, uint8_t psn, const Bytes& amountBcd, const Bytes& date) {
  Bytes r(20, 0x00);
  // The layout is PAN in bytes 0 to 9, PSN in 10, amount in 11 to 16 and date in 17 to 19. FF goes
  // in first, so a short PAN is padded and an empty one leaves ten FF bytes.
  std::fill(r.begin(), r.begin() + 10, 0xFF);
  std::copy(pan.begin(), pan.end(), r.begin());
  r[10] = psn;
  std::copy(amountBcd.begin(), amountBcd.end(), r.begin() + 11);
  std::copy(date.begin(), date.end(), r.begin() + 17);
  return r;
}

void putRecord(Bytes& image, int position, const Bytes& r) {
  // Positions count from 1 as in the header, so record 1 starts at byte 2 and record 2 at byte 22.
  std::copy(r.begin(), r.end(), image.begin() + 2 + 20 * (position - 1));
}

// The file after n saves of the card kPan with PSN 01, amount k for the k-th save and date 24 01 15.
Bytes imageAfterSaves(int n) {
  Bytes image(kFileSize, 0x00);
  for (int k = 1; k <= n; ++k) {
    putRecord(image, (k - 1) % 10 + 1, record(kPan, 0x01, amount(static_cast<unsigned>(k)), {0x24, 0x01, 0x15}));
  }
  // Byte 0 is the position written last and byte 1 the number of records in use. After 11 saves
  // they are 1 and 10: the position wraps while the count stays at ten.
  image[0] = n == 0 ? 0 : static_cast<uint8_t>((n - 1) % 10 + 1);
  image[1] = static_cast<uint8_t>(n < 10 ? n : 10);
  return image;
}

// Gives each test its own directory and log path. A LogData must be built after SetUp has set the
// path, which is why the tests create it themselves and the fixture does not hold one.
class TransactionLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/emvlog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/emv.log";
    env_->transactionLogPath = path_;
  }
  void TearDown() override {
    // rmdir removes empty directories only, so whatever is left in there, including files of a
    // killed child, has to go first.
    for (const auto& name : directoryEntries(dir_)) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }

  void setCard(const Bytes& pan, int psn, unsigned long long minor, const Bytes& date = {0x24, 0x01, 0x15}) {
    // Both tags are removed first, so that an empty pan or a negative psn leaves the object absent
    // instead of keeping the value of an earlier call.
    store_.removeTag(TAG_PAN);
    store_.removeTag(TAG_5F34);
    if (!pan.empty()) {
      ASSERT_EQ(store_.putTagData(TAG_PAN, pan.data(), static_cast<int>(pan.size())), 1);
    }
    if (psn >= 0) {
      const uint8_t b = static_cast<uint8_t>(psn);
      ASSERT_EQ(store_.putTagData(TAG_5F34, &b, 1), 1);
    }
    const Bytes a = amount(minor);
    ASSERT_EQ(store_.putTagData(TAG_9F02, a.data(), 6), 1);
    ASSERT_EQ(store_.putTagData(TAG_9A, date.data(), 3), 1);
  }

  ScopedKernelEnvironment env_;
  std::string dir_;
  std::string path_;
  EMVDataControl store_;
};

TEST_F(TransactionLog, NewLogIsEmptyAndReadableByItsOwnerOnly) {
  LogData log;
  // The constructor alone creates the file: the directory was empty, and nothing has been saved
  // yet.
  EXPECT_EQ(readFile(path_), Bytes(kFileSize, 0x00));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Bytes(log.image(), log.image() + kFileSize), Bytes(kFileSize, 0x00));
}

TEST_F(TransactionLog, FirstSaveFillsRecordOne) {
  LogData log;
  setCard(kPan, 0x01, 1000);
  log.saveLog(&store_);
  Bytes expected(kFileSize, 0x00);
  expected[0] = 0x01;
  expected[1] = 0x01;
  putRecord(expected, 1,
            {0x47, 0x61, 0x73, 0x90, 0x01, 0x01, 0x01, 0x19, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
             0x24, 0x01, 0x15});
  EXPECT_EQ(readFile(path_), expected);
  EXPECT_EQ(Bytes(log.image(), log.image() + kFileSize), expected);
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(directoryEntries(dir_), std::vector<std::string>{"emv.log"});  // no temporary left behind
}

TEST_F(TransactionLog, EleventhSaveOverwritesRecordOne) {
  LogData log;
  for (int k = 1; k <= 10; ++k) {
    setCard(kPan, 0x01, static_cast<unsigned>(k));
    log.saveLog(&store_);
  }
  Bytes file = readFile(path_);
  EXPECT_EQ(file[0], 0x0A);
  EXPECT_EQ(file[1], 0x0A);
  setCard(kPan, 0x01, 11);
  log.saveLog(&store_);
  file = readFile(path_);
  EXPECT_EQ(file[0], 0x01);
  EXPECT_EQ(file[1], 0x0A);
  EXPECT_EQ(file, imageAfterSaves(11));
  // Record 1 holds the eleventh amount, record 2 still the second.
  EXPECT_EQ(Bytes(file.begin() + 2 + 11, file.begin() + 2 + 17), amount(11));
  EXPECT_EQ(Bytes(file.begin() + 22 + 11, file.begin() + 22 + 17), amount(2));
}

TEST_F(TransactionLog, MissingDataObjectsKeepTheirDefaults) {
  LogData log;
  setCard({}, -1, 550);
  log.saveLog(&store_);
  const Bytes file = readFile(path_);
  EXPECT_EQ(Bytes(file.begin() + 2, file.begin() + 22),
            record({}, 0x00, amount(550), {0x24, 0x01, 0x15}));  // PAN all FF, PSN 00
}

TEST_F(TransactionLog, ElectronicCashPathIsNotLogged) {
  LogData log;
  setCard(kPan, 0x01, 1000);
  store_.pbocProcessPath = UPCASH_PATH;
  log.saveLog(&store_);
  EXPECT_EQ(readFile(path_), Bytes(kFileSize, 0x00));
  // The image is checked as well as the file, since a record kept in memory alone would still
  // count in later sums.
  EXPECT_EQ(log.image()[1], 0);
}

TEST_F(TransactionLog, LogOfAnySizeButItsOwnStartsEmpty) {
  const struct {
    size_t size;
    uint8_t fill;
  } cases[] = {{201, 0x11}, {203, 0x01}, {0, 0x00}, {404, 0x02}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    writeFile(path_, Bytes(c.size, c.fill));
    // Built inside the loop, so that each size is met by a new LogData reading the file just
    // written.
    LogData log;
    EXPECT_EQ(readFile(path_), Bytes(kFileSize, 0x00));
    EXPECT_EQ(log.image()[1], 0);
  }
}

TEST_F(TransactionLog, HeaderNoSaveCouldHaveWrittenStartsEmpty) {
  // A count above ten would have the amount sum read past the ten records.
  for (const Bytes& header : {Bytes{0x01, 0xC8}, Bytes{0x0B, 0x01}}) {
    Bytes image = imageAfterSaves(3);
    // Each header has one bad byte: a count of 200 with a valid position, then position 11 with a
    // valid count.
    image[0] = header[0];
    image[1] = header[1];
    writeFile(path_, image);
    LogData log;
    EXPECT_EQ(readFile(path_), Bytes(kFileSize, 0x00));
    EXPECT_EQ(log.getTotalAmount(kPanRecordForm.data(), 0x01), 0);
  }
}

TEST_F(TransactionLog, ExistingLogIsLoadedAndSummedPerCard) {
  Bytes image(kFileSize, 0x00);
  image[0] = 4;
  image[1] = 4;
  const Bytes other = {0x54, 0x13, 0x33, 0x90, 0x00, 0x00, 0x15, 0x13};
  putRecord(image, 1, record(kPan, 0x01, amount(1000), {0x24, 0x01, 0x15}));
  putRecord(image, 2, record(other, 0x01, amount(700), {0x24, 0x01, 0x15}));   // another card
  putRecord(image, 3, record(kPan, 0x02, amount(300), {0x24, 0x01, 0x15}));    // another PSN
  putRecord(image, 4, record(kPan, 0x01, amount(550), {0x24, 0x01, 0x16}));
  putRecord(image, 5, record(kPan, 0x01, amount(9999), {0x24, 0x01, 0x16}));  // not in use
  writeFile(path_, image);
  LogData log;
  EXPECT_EQ(readFile(path_), image);
  // Records 1 and 4 match both PAN and PSN: 1000 + 550. Record 5 matches too, but lies beyond the
  // count of 4 in the header.
  EXPECT_EQ(log.getTotalAmount(kPanRecordForm.data(), 0x01), 1550);
  EXPECT_EQ(log.getTotalAmount(kPanRecordForm.data(), 0x02), 300);
  Bytes panZeroPadded = kPan;  // an 8-byte PAN is looked up in its FF-padded record form only
  panZeroPadded.insert(panZeroPadded.end(), {0x00, 0x00});
  EXPECT_EQ(log.getTotalAmount(panZeroPadded.data(), 0x01), 0);
  Bytes otherForm = other;
  otherForm.insert(otherForm.end(), {0xFF, 0xFF});
  EXPECT_EQ(log.getTotalAmount(otherForm.data(), 0x01), 700);
  // The PSN FF is compared like any other value and does not stand for all PSNs of the card.
  EXPECT_EQ(log.getTotalAmount(otherForm.data(), 0xFF), 0);
}

// Every one of the 12 digits counts, and the sum does not wrap at 32 bits.
TEST_F(TransactionLog, AmountsCountAllTwelveDigits) {
  Bytes image(kFileSize, 0x00);
  image[0] = 3;
  image[1] = 3;
  putRecord(image, 1, record(kPan, 0x01, amount(991234567890ULL), {0x24, 0x01, 0x15}));
  putRecord(image, 2, record(kPan, 0x01, amount(10), {0x24, 0x01, 0x15}));
  putRecord(image, 3, record(kPan, 0x01, amount(999999999999ULL), {0x24, 0x01, 0x15}));
  writeFile(path_, image);
  LogData log;
  EXPECT_EQ(log.getTotalAmount(kPanRecordForm.data(), 0x01), 1991234567899ULL);
}

TEST_F(TransactionLog, ClearEmptiesImageAndFile) {
  writeFile(path_, imageAfterSaves(4));
  LogData log;
  EXPECT_EQ(log.getTotalAmount(kPanRecordForm.data(), 0x01), 10);  // 1 + 2 + 3 + 4
  log.clearLogFile();
  EXPECT_EQ(readFile(path_), Bytes(kFileSize, 0x00));
  EXPECT_EQ(log.getTotalAmount(kPanRecordForm.data(), 0x01), 0);
}

TEST_F(TransactionLog, UnreachableFileLeavesEverythingAlone) {
  // The parent directory does not exist, and the check at the end shows that nothing creates it.
  env_->transactionLogPath = dir_ + "/missing/emv.log";
  LogData log;
  setCard(kPan, 0x01, 1000);
  log.saveLog(&store_);
  EXPECT_EQ(log.image()[1], 0);
  log.clearLogFile();
  EXPECT_EQ(log.openLogFile(), nullptr);
  EXPECT_EQ(directoryEntries(dir_), std::vector<std::string>{});
}

TEST_F(TransactionLog, WriteCutShortKeepsThePreviousLog) {
  writeFile(path_, imageAfterSaves(3));
  // The limit is set in a child, because a lowered hard limit cannot be raised again without
  // privilege and would stay in force for the tests that follow.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Files may grow to 100 bytes only: the new image cannot be written whole.
    signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit fails with an error. By default the signal
    // would end the child before saveLog returned.
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    LogData log;
    setCard(kPan, 0x01, 4);
    log.saveLog(&store_);
    // _exit skips the fixture's TearDown, which would delete the directory the parent still has to
    // look at. The exit status is how the child's finding reaches the parent.
    _exit(log.image()[1] == 4 ? 0 : 1);  // the image took the record; the file could not
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(path_), imageAfterSaves(3));
  EXPECT_EQ(directoryEntries(dir_), std::vector<std::string>{"emv.log"});
}

TEST_F(TransactionLog, SaveKilledMidWriteNeverLeavesACorruptLog) {
  constexpr int kKills = 25;
  int roundsWithSaves = 0;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(round);
    unlink(path_.c_str());
    { LogData empty; }  // the log the child starts from
    // The pipe carries one byte from the child once its first save has returned.
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(started[0]);
      LogData log;
      // Has no end of its own: the child goes on saving until the parent kills it, or leaves
      // through _exit if the pipe fails. Amount k marks the k-th save.
      for (unsigned k = 1;; ++k) {
        setCard(kPan, 0x01, k);
        log.saveLog(&store_);
        if (k == 1) {
          // The kill is timed from the first save that returned, so a slow machine still kills
          // the child in the middle of its saves rather than before the first one.
          const char one = 1;
          if (write(started[1], &one, 1) != 1) _exit(2);
          close(started[1]);
        }
      }
    }
    // The parent must close its write end: if the child died early, the read below would otherwise
    // wait for ever instead of returning 0.
    close(started[1]);
    char one = 0;
    ASSERT_EQ(read(started[0], &one, 1), 1);
    close(started[0]);
    // Spreads the kills over the saves: round 0 kills at once, round 24 after at least 7200
    // microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
    kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child to end also makes sure that nothing writes the file while it is read
    // below.
    ASSERT_EQ(waitpid(child, &status, 0), child);

    const Bytes file = readFile(path_);
    ASSERT_EQ(file.size(), kFileSize);
    // Which save was the last one to land: the amount in the record at the last index.
    int saves = 0;
    if (file[0] != 0) {
      ASSERT_LE(file[0], 10);
      // For a last position of 3 this is byte 2 + 40 + 11 = 53, where the amount of record 3
      // starts.
      const uint8_t* a = &file[2 + 20 * (file[0] - 1) + 11];
      // Decodes two digits a byte: 00 00 00 00 01 23 gives 123, which is also the number of saves
      // that landed.
      for (int i = 0; i < 6; ++i) saves = saves * 100 + (a[i] >> 4) * 10 + (a[i] & 0x0F);
    }
    // The whole file must match that number of saves, so a header of one save with the records of
    // another fails here.
    EXPECT_EQ(file, imageAfterSaves(saves));
    if (saves > 0) ++roundsWithSaves;
    LogData reread;  // taken as a valid log, not reset
    EXPECT_EQ(Bytes(reread.image(), reread.image() + kFileSize), imageAfterSaves(saves));
  }
  // The parent waited for the first save to return, so an empty log in even one round means that a
  // finished save was lost.
  EXPECT_EQ(roundsWithSaves, kKills);  // a save that returned lasts, whenever the kill comes
}

}  // namespace
