#!/usr/bin/env python3
"""Turns chip-bench's JSON output into one table: each kernel row beside its OpenSSL row with the
ratio kernel/OpenSSL and the target, then the transaction and heap rows."""
import json
import sys

TARGETS = {"RSA": 1.2, "SM2Verify": 2.0}


def main(path):
    with open(path) as f:
        runs = [b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    by_name = {b["name"]: b for b in runs}
    rows = []
    for b in runs:
        name = b["name"]
        if "_kernel" not in name:
            continue
        other = by_name.get(name.replace("_kernel", "_openssl"))
        if other is None:
            continue
        family = name[3:].split("_")[0]
        label = name[3:].replace("_kernel", "")
        ours, theirs = b["cpu_time"], other["cpu_time"]
        target = TARGETS.get(family)
        ratio = ours / theirs if theirs else float("inf")
        verdict = "" if target is None else ("met" if ratio <= target else "MISSED")
        rows.append((label, f"{ours:,.0f} ns", f"{theirs:,.0f} ns", f"{ratio:.2f}",
                     "" if target is None else f"<= {target}", verdict))
    header = ("measurement", "kernel", "OpenSSL", "ratio", "target", "")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).ljust(widths[i]) if i == 0 else str(c).rjust(widths[i]) for i, c in enumerate(r))
    print(line(header))
    print("-" * len(line(header)))
    for r in rows:
        print(line(r))
    for b in runs:
        if b["name"].startswith("BM_Transaction_CDA"):
            if b.get("error_occurred"):
                print(f"transaction with CDA: FAILED ({b.get('error_message')})")
                continue
            k = b["kernel_cpu_ms"]
            print(f"transaction with CDA: kernel CPU {k:.3f} ms/tx (target < 2 ms: {'met' if k < 2 else 'MISSED'}),"
                  f" virtual card CPU {b['card_cpu_ms']:.3f} ms/tx (left out), {b['tx_per_s']:,.0f} tx/s wall,"
                  f" peak RSS {b['peak_rss_kb'] / 1024:.1f} MiB ({b['iterations']} transactions)")
        if b["name"].startswith("BM_Heap/"):
            if b.get("error_occurred"):
                print(f"heap: FAILED ({b.get('error_message')})")
                continue
            counts = sorted(int(k.split("_")[-1]) for k in b if k.startswith("heap_after_"))
            print("heap in use since before the first transaction: " +
                  ", ".join(f"after {n:,}: {b[f'heap_after_{n}']:+,.0f} bytes" for n in counts))
            if len(counts) >= 2 and counts[-2] >= 100:  # the first hundred warm caches up
                growth = b[f"heap_after_{counts[-1]}"] - b[f"heap_after_{counts[-2]}"]
                per = growth / (counts[-1] - counts[-2])
                # A leak in every transaction costs at least one 16-byte heap chunk each.
                print(f"heap growth from {counts[-2]:,} to {counts[-1]:,} transactions: {growth:+,.0f} bytes,"
                      f" {per:+.2f} bytes per transaction (target no growth: {'met' if per < 16 else 'MISSED'})")

if __name__ == "__main__":
    main(sys.argv[1])
