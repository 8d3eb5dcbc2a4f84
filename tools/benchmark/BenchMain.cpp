// chip-bench: the kernel's primitives and a whole transaction against OpenSSL and the virtual card.
// --short runs every benchmark briefly (CI proves they work); other flags go to Google Benchmark.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchMain.h"

namespace {
bool g_failed = false;
}

void markBenchFailed() { g_failed = true; }

int main(int argc, char** argv) {
  bool shortRun = false;
  std::vector<char*> args;
  static char minTime[] = "--benchmark_min_time=0.01";
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0) {
      shortRun = true;
      continue;
    }
    args.push_back(argv[i]);
  }
  if (shortRun) args.push_back(minTime);
  registerTransactionBenchmarks(shortRun);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
