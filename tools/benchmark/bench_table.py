#!/usr/bin/env python3
"""Turns chip-bench's JSON output into one table: each kernel row beside its OpenSSL row with the
ratio kernel/OpenSSL and the target, then the transaction and heap rows.

Usage: bench_table.py [--title TEXT] [--note TEXT] run.json [--peer LABEL FAMILY,... other.json]...

With repeated runs (--benchmark_repetitions) the medians are used. A --peer file holds a second run
of some families against a differently configured OpenSSL (for example without its SHA extensions);
its rows are added with LABEL after their name and carry the targets, the main rows of those
families are then printed without one."""
import json
import sys

TARGETS = {"RSA": 1.0, "SM2Verify": 1.0, "SHA1": 1.5, "SM3": 1.5, "DES": 2.0, "TDES": 2.0}
# Rows printed for information only: OpenSSL's key schedule outside the loop, which the kernel's
# block functions cannot do.
NO_TARGET_SUFFIXES = ("KeyOutside",)


def load(path):
    with open(path) as f:
        benchmarks = json.load(f)["benchmarks"]
    medians = {b["run_name"]: b for b in benchmarks
               if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"}
    runs = {}
    for b in benchmarks:
        name = b.get("run_name", b["name"])
        if name in runs:
            continue
        if name in medians:
            runs[name] = medians[name]
        elif b.get("run_type", "iteration") == "iteration":
            runs[name] = b
    return runs


def runs_text(b, what):
    if b.get("run_type") == "aggregate":
        return f"median of {b['repetitions']} runs"
    return f"{b['iterations']} {what}"


def pairs(runs, suffix, targeted, untargeted_families):
    rows = []
    for name, b in runs.items():
        if "_kernel" not in name:
            continue
        other = runs.get(name.replace("_kernel", "_openssl"))
        if other is None:
            continue
        family = name[3:].split("_")[0]
        label = name[3:].replace("_kernel", "") + suffix
        ours, theirs = b["cpu_time"], other["cpu_time"]
        target = TARGETS.get(family) if targeted else None
        if family in untargeted_families or any(s in name for s in NO_TARGET_SUFFIXES):
            target = None
        ratio = ours / theirs if theirs else float("inf")
        verdict = "" if target is None else ("met" if ratio <= target else "MISSED")
        unit = b.get("time_unit", "ns")
        rows.append((label, f"{ours:,.0f} {unit}", f"{theirs:,.0f} {unit}", f"{ratio:.2f}",
                     "" if target is None else f"<= {target}", verdict))
    rows.sort(key=lambda r: row_order(r[0]))
    return rows


FAMILY_ORDER = ["RSA", "SM2Verify", "SHA1", "SM3", "SM4ECB", "DES", "TDES"]


def row_order(label):
    family = label.split("/")[0].split("_")[0]
    numbers = [int(x) for x in label.replace("_", "/").split("/") if x.isdigit()]
    rank = FAMILY_ORDER.index(family) if family in FAMILY_ORDER else len(FAMILY_ORDER)
    return (rank, numbers, label)


def main(argv):
    title = note = None
    main_path = None
    peers = []
    i = 0
    while i < len(argv):
        if argv[i] == "--title":
            title = argv[i + 1]
            i += 2
        elif argv[i] == "--note":
            note = argv[i + 1]
            i += 2
        elif argv[i] == "--peer":
            peers.append((argv[i + 1], set(argv[i + 2].split(",")), argv[i + 3]))
            i += 4
        else:
            main_path = argv[i]
            i += 1
    runs = load(main_path)
    peer_families = set()
    for _, families, _ in peers:
        peer_families |= families
    rows = pairs(runs, "", True, peer_families)
    for label, families, path in peers:
        peer_runs = {k: v for k, v in load(path).items() if k[3:].split("_")[0] in families}
        rows += pairs(peer_runs, f" ({label})", True, set())

    if title:
        print(title)
    header = ("measurement", "kernel", "OpenSSL", "ratio", "target", "")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).ljust(widths[i]) if i == 0 else str(c).rjust(widths[i]) for i, c in enumerate(r))
    print(line(header))
    print("-" * len(line(header)))
    for r in rows:
        print(line(r))
    for name, b in runs.items():
        if name.startswith("BM_Transaction_CDA"):
            if b.get("error_occurred"):
                print(f"transaction with CDA: FAILED ({b.get('error_message')})")
                continue
            k = b["kernel_cpu_ms"]
            print(f"transaction with CDA: kernel CPU {k:.3f} ms/tx (target < 2 ms: {'met' if k < 2 else 'MISSED'}),"
                  f" virtual card CPU {b['card_cpu_ms']:.3f} ms/tx (left out), {b['tx_per_s']:,.0f} tx/s wall,"
                  f" peak RSS {b['peak_rss_kb'] / 1024:.1f} MiB ({runs_text(b, 'transactions')})")
        if name.startswith("BM_Heap/"):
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
    if note:
        print(note)


if __name__ == "__main__":
    main(sys.argv[1:])
