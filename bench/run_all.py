"""Runs every benchmark of the build and prints each figure against its target.

    scripts/bench.sh            (builds first)
    /usr/bin/python3 bench/run_all.py BUILD_DIR
"""
import json
import os
import subprocess
import sys

from tabulate import tabulate

# (executable, benchmark name prefix, what, target in ns per unit or None, counter to read)
TARGETS = [
    ("bench/missile_bench", "BM_SubStep", "missile integration sub-step", 2000, None),
    ("bench/missile_bench", "BM_Update_Rail", "missile UPDATE 0.01 s on the rail", 1000, None),
    ("bench/missile_bench", "BM_Update_Flight", "missile UPDATE 0.01 s in flight", 3000, None),
    ("bench/missile_bench", "BM_Shim_Update_Rail", "the same through the adapter", 1000, None),
    ("bench/missile_bench", "BM_Shim_Update_Flight", "the same through the adapter", 3000, None),
    ("bench/aerocore_bench", "FourFighterStep", "flight model, per fighter-step", 2000, "per_fighter_step"),
    ("bench/wingbank_bench", "BM_", "fighter pool (recording model)", None, None),
    ("bench/bench_records", "BM_Observations", "four observation records", 25000, None),
    ("bench/flightrec_bench", "BM_Record_ACMI/0", "ACMI record frame per step, no missile", 10000, None),
    ("bench/flightrec_bench", "BM_Record_ACMI/8", "the same, 8 missiles in flight", None, None),
    ("bench/flightrec_bench", "BM_Record_ZUV/0", "ZUV record frame per step, no missile", 10000, None),
    ("bench/flightrec_bench", "BM_Record_ZUV/8", "the same, 8 missiles in flight", None, None),
    ("bench/flightrec_bench", "BM_Record_CSV/0", "CSV record row per step, no missile", 10000, None),
    ("bench/flightrec_bench", "BM_Record_CSV/8", "the same, 8 missiles in flight", None, None),
    ("bench/viewlink_bench", "BM_Live_ACMI/0", "live ACMI frame built and sent, no missile", 10000, None),
    ("bench/viewlink_bench", "BM_Live_ACMI/8", "the same, 8 missiles in flight", None, None),
    ("bench/viewlink_bench", "BM_Live_ZUV/0", "live ZUV frame built and sent, no missile", 10000, None),
    ("bench/viewlink_bench", "BM_Live_ZUV/8", "the same, 8 missiles in flight", None, None),
]


def run(build, exe):
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"),
               LD_LIBRARY_PATH=os.path.join(build, "test_models", "recorder"))
    if "wingbank" not in exe:
        env.pop("LD_LIBRARY_PATH")
    out = subprocess.run([os.path.join(build, exe), "--benchmark_format=json", "--benchmark_min_time=0.2"],
                         env=env, capture_output=True, text=True, check=True).stdout
    return json.loads(out)["benchmarks"]


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    cache, rows = {}, []
    for exe, prefix, what, target, counter in TARGETS:
        if exe not in cache:
            cache[exe] = run(build, exe)
        for b in cache[exe]:
            if not b["name"].startswith(prefix):
                continue
            unit = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
            ns = b[counter] * 1e9 if counter else b["cpu_time"] * unit
            ratio = f"{ns / target:.2f}" if target else ""
            rows.append([b["name"], what, f"{ns / 1000:.3f}", f"{target / 1000:.1f}" if target else "",
                         ratio, f"{1e9 / ns:,.0f}"])
    print(tabulate(rows, headers=["benchmark", "what", "µs", "target µs", "ratio", "per second"]))


if __name__ == "__main__":
    main()
