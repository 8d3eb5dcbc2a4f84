// Starting the worker threads: once however often and from however many threads start() is
// called, and a thread that cannot be created is reported and tried again later.

#include "control/WorkerThreads.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

namespace {

void* bodyA(void*) { return nullptr; }
void* bodyB(void*) { return nullptr; }
void* bodyC(void*) { return nullptr; }

const WorkerThreads::Entry kEntries[] = {{"alpha", bodyA}, {"beta", bodyB}, {"gamma", bodyC}};

// Stands in for pthread_create: records which bodies were started and fails those it is told to.
struct FakeCreate {
  std::mutex mutex;
  std::vector<WorkerThreads::Body> started;
  WorkerThreads::Body failing = nullptr;
  int error = EAGAIN;
};
FakeCreate* g_fake = nullptr;

int fakeCreate(pthread_t* handle, const pthread_attr_t*, WorkerThreads::Body body, void*) {
  std::lock_guard<std::mutex> lock(g_fake->mutex);
  if (body == g_fake->failing) return g_fake->error;
  g_fake->started.push_back(body);
  *handle = pthread_t();
  return 0;
}

class WorkerThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { g_fake = &fake; }
  void TearDown() override { g_fake = nullptr; }
  FakeCreate fake;
};

TEST_F(WorkerThreadsTest, StartsEachThreadOnceHoweverOftenCalled) {
  WorkerThreads threads(kEntries, 3, fakeCreate);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(threads.start(), 1);
  }
  std::vector<WorkerThreads::Body> expected = {bodyA, bodyB, bodyC};
  EXPECT_EQ(fake.started, expected);
}

TEST_F(WorkerThreadsTest, ConcurrentCallersStartTheThreadsOnce) {
  WorkerThreads threads(kEntries, 3, fakeCreate);
  std::vector<std::thread> callers;
  std::vector<int> results(8, 0);
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&threads, &results, i] { results[i] = threads.start(); });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(results, std::vector<int>(8, 1));
  EXPECT_EQ(fake.started.size(), 3u);
}

TEST_F(WorkerThreadsTest, AThreadThatCannotBeCreatedIsReportedAndRetried) {
  WorkerThreads threads(kEntries, 3, fakeCreate);
  fake.failing = bodyB;
  LogCapture logs;
  EXPECT_EQ(threads.start(), -1);
  EXPECT_TRUE(logs.contains("create thread beta failed: 11"));
  EXPECT_TRUE(threads.isRunning(0));
  EXPECT_FALSE(threads.isRunning(1));
  EXPECT_TRUE(threads.isRunning(2));

  fake.failing = nullptr;
  EXPECT_EQ(threads.start(), 1);
  std::vector<WorkerThreads::Body> expected = {bodyA, bodyC, bodyB};  // only beta the second time
  EXPECT_EQ(fake.started, expected);
  EXPECT_TRUE(threads.isRunning(1));
}

}  // namespace
