#pragma once

// Benchmarks registered at start-up, sized by the run's mode (short: proves they run).
void registerTransactionBenchmarks(bool shortRun);
