// A whole contact transaction with CDA (1984-bit authority key) against the virtual card, through the kernel's exports:
// kernel CPU time per transaction with the virtual card's own work measured apart and taken out,
// transactions per second, peak memory; and the heap in use after 1, 100 and 10,000 transactions.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchMain.h"
#include "TransactionRig.h"

namespace {

double threadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double processCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The virtual card with the CPU time of its own work (signatures, cryptograms, parsing) counted.
class TimedCard : public vcard::Card {
 public:
  TimedCard(std::unique_ptr<vcard::Card> inner, std::atomic<double>* spent) : inner_(std::move(inner)), spent_(spent) {}
  std::vector<uint8_t> powerOn(vcard::Interface where) override {
    const double start = threadCpuSeconds();
    auto out = inner_->powerOn(where);
    add(threadCpuSeconds() - start);
    return out;
  }
  std::vector<uint8_t> transmit(const uint8_t* command, size_t length) override {
    const double start = threadCpuSeconds();
    auto out = inner_->transmit(command, length);
    add(threadCpuSeconds() - start);
    return out;
  }
  int contactProtocol() const override { return inner_->contactProtocol(); }

 private:
  void add(double seconds) {
    double old = spent_->load();
    while (!spent_->compare_exchange_weak(old, old + seconds)) {
    }
  }
  std::unique_ptr<vcard::Card> inner_;
  std::atomic<double>* spent_;
};

const std::string& cdaProfile() {
  static const std::string path = BENCH_PROFILE_DIR "/contact-cda-1984.json";
  return path;
}

void setUpOnce() {
  static bool done = false;
  if (done) return;
  txrig::setUp(txrig::defaultTerminal({cdaProfile()}));
  done = true;
}

std::shared_ptr<vcard::Card> loadCard(std::atomic<double>* cardSeconds) {
  std::string error;
  auto card = vcard::loadCardProfile(cdaProfile(), error);
  if (!card) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return std::make_shared<TimedCard>(std::move(card), cardSeconds);
}

bool runOne(benchmark::State& state, std::atomic<double>* cardSeconds) {
  auto card = loadCard(cardSeconds);
  txrig::Result r = txrig::run(card, txrig::Options{});
  if (r.outcome != txrig::Outcome::ApproveOnline && r.outcome != txrig::Outcome::ApproveOffline) {
    std::string why = std::string("the transaction was not approved: ") + txrig::outcomeName(r.outcome) +
                      " (" + std::to_string(r.info) + ")";
    markBenchFailed();
    state.SkipWithError(why.c_str());
    return false;
  }
  return true;
}

// Kernel CPU per transaction = process CPU during the transaction - the card's own CPU. Loading the
// card profile (JSON, keys) is outside the measured part.
void BM_Transaction_CDA(benchmark::State& state) {
  setUpOnce();
  std::atomic<double> cardSeconds{0};
  double kernelSeconds = 0, cardTotal = 0, wallSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto card = loadCard(&cardSeconds);
    cardSeconds = 0;
    state.ResumeTiming();
    const auto wallStart = std::chrono::steady_clock::now();
    const double start = processCpuSeconds();
    txrig::Result r = txrig::run(card, txrig::Options{});
    const double spent = processCpuSeconds() - start;
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    if (r.outcome != txrig::Outcome::ApproveOnline && r.outcome != txrig::Outcome::ApproveOffline) {
      std::string why = std::string("the transaction was not approved: ") + txrig::outcomeName(r.outcome) +
                        " (" + std::to_string(r.info) + ") after " + std::to_string(r.passes) + " passes";
      markBenchFailed();
      state.SkipWithError(why.c_str());
      break;
    }
    if ((r.tvr[0] & 0x84) != 0) {  // offline data authentication not performed, or CDA failed
      char why[64];
      std::snprintf(why, sizeof why, "CDA did not succeed: TVR %02X%02X%02X%02X%02X", r.tvr[0], r.tvr[1], r.tvr[2],
                    r.tvr[3], r.tvr[4]);
      markBenchFailed();
      state.SkipWithError(why);
      break;
    }
    kernelSeconds += spent - cardSeconds.load();
    cardTotal += cardSeconds.load();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["kernel_cpu_ms"] = kernelSeconds / n * 1e3;
  state.counters["card_cpu_ms"] = cardTotal / n * 1e3;
  state.counters["tx_per_s"] = wallSeconds > 0 ? n / wallSeconds : 0;
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}

// Heap in use (glibc's count of allocated bytes, every arena) after 1, 100 and `last` transactions
// in this process, against the heap before the first of them.
void BM_Heap(benchmark::State& state) {
  setUpOnce();
  std::atomic<double> cardSeconds{0};
  const int64_t last = state.range(0);
  for (auto _ : state) {
    const double before = static_cast<double>(mallinfo2().uordblks);
    for (int64_t i = 1; i <= last; ++i) {
      if (!runOne(state, &cardSeconds)) return;
      if (i == 1 || i == 100 || i == last) {
        state.counters["heap_after_" + std::to_string(i)] = static_cast<double>(mallinfo2().uordblks) - before;
      }
    }
  }
}

}  // namespace

void registerTransactionBenchmarks(bool shortRun) {
  benchmark::RegisterBenchmark("BM_Transaction_CDA", BM_Transaction_CDA)->Unit(benchmark::kMillisecond)
      ->MinTime(shortRun ? 0.01 : 2.0);
  // One pass only, whatever the repetitions of the other rows: it counts the heap, not time.
  benchmark::RegisterBenchmark("BM_Heap", BM_Heap)->Arg(shortRun ? 100 : 10000)->Iterations(1)->Repetitions(1)
      ->Unit(benchmark::kMillisecond);
}
