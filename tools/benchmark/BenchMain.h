#pragma once

// Benchmarks registered at start-up, sized by the run's mode (short: proves they run).
void registerTransactionBenchmarks(bool shortRun);

// Marks the run failed (a transaction not approved, CDA not passed): chip-bench then exits with 1,
// so the short CTest run fails too.
void markBenchFailed();
