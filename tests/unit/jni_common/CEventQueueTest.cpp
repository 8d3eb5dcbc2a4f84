/*
 * Tests the event queue and the fixed-size card event it can carry. Records go in through
 * push_back and come out through pop_front, which returns 0 with a record or -1 without one, and
 * takes a timeout in milliseconds: 0 polls, a negative value waits for a record. Elapsed time is
 * measured on the steady clock, with wide upper bounds so that a busy machine does not fail the
 * tests.
 */
#include "common/CEventQueue.h"
#include "common/CardEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {
long long elapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}
}  // namespace

TEST(CEventQueue, RecordsComeOutInOrder) {
  CEventQueue<CSmartCardEvent> q;
  q.push_back(CSmartCardEvent(0, 0));
  q.push_back(CSmartCardEvent(1, 0));
  q.push_back(CSmartCardEvent(0, 2));
  std::vector<std::pair<int, int>> got;
  CSmartCardEvent e;
  while (q.pop_front(e, 0) == 0) got.emplace_back(e.nEventID, e.nSlotIndex);
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 2}}));
}

TEST(CEventQueue, TimeoutsOnAnEmptyQueue) {
  CEventQueue<CSmartCardEvent> q;
  CSmartCardEvent e(5, 5);
  auto start = Clock::now();
  EXPECT_EQ(q.pop_front(e, 0), -1);
  EXPECT_LT(elapsedMs(start), 1000);
  EXPECT_EQ(e.nEventID, 5);  // untouched

  start = Clock::now();
  EXPECT_EQ(q.pop_front(e, 999), -1);
  auto waited = elapsedMs(start);
  EXPECT_GE(waited, 990);  // the nanosecond carry never shortens or skips the wait
  EXPECT_LT(waited, 4000);
}

TEST(CEventQueue, NegativeTimeoutWaitsForARecordFromAnotherThread) {
  CEventQueue<CSmartCardEvent> q;
  std::thread producer([&] {
    // The pause makes it likely that the consumer is already waiting when the record arrives; the
    // expected result is the same in either order.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q.push_back(CSmartCardEvent(1, 3));
  });
  CSmartCardEvent e;
  EXPECT_EQ(q.pop_front(e, -1), 0);
  EXPECT_EQ(e.nEventID, 1);
  EXPECT_EQ(e.nSlotIndex, 3);
  producer.join();
}

TEST(CEventQueue, ClearLeavesTheCountSoPollsAfterItFailAtOnce) {
  CEventQueue<CSmartCardEvent> q;
  q.push_back(CSmartCardEvent(0, 0));
  q.push_back(CSmartCardEvent(1, 0));
  q.queue_clear();
  CSmartCardEvent e;
  auto start = Clock::now();
  // The two pushes left a count of two, and each of these pops uses up one, finds no record and
  // returns without waiting. The third pop below finds the count at zero and waits its full 300
  // ms.
  EXPECT_EQ(q.pop_front(e, 5000), -1);
  EXPECT_EQ(q.pop_front(e, 5000), -1);
  EXPECT_LT(elapsedMs(start), 4000);  // far below the 10 s two real waits would take
  start = Clock::now();
  EXPECT_EQ(q.pop_front(e, 300), -1);
  EXPECT_GE(elapsedMs(start), 290);
}

TEST(CContactlessCardEvent, DataIsCutTo64Bytes) {
  unsigned char bytes[100];
  for (int i = 0; i < 100; ++i) bytes[i] = static_cast<unsigned char>(i);
  struct Case {
    int length;
    int expectedLen;
  };
  for (Case c : {Case{100, 64}, Case{64, 64}, Case{10, 10}, Case{0, 0}, Case{-5, 0}}) {
    CContactlessCardEvent e(7, bytes, c.length);
    EXPECT_EQ(e.nEventID, 7);
    EXPECT_EQ(e.len, c.expectedLen) << c.length;
    // Byte i of the source is i, so a shifted copy shows up here; the next loop checks that the
    // rest of the 64 bytes is zero.
    for (int i = 0; i < e.len; ++i) EXPECT_EQ(e.data[i], i);
    for (int i = e.len; i < 64; ++i) EXPECT_EQ(e.data[i], 0);
  }
  CContactlessCardEvent empty;
  EXPECT_EQ(empty.nEventID, -1);
  EXPECT_EQ(empty.len, 0);
}
