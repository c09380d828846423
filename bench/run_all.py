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
    ("bench/missile_bench", "BM_Update_Rail", "missile UPDATE 0.01 s on the rail, alone on its launcher", 1000, None),
    ("bench/missile_bench", "BM_Update_Flight", "missile UPDATE 0.01 s in flight", 3000, None),
    ("bench/missile_bench", "BM_Shim_Update_Rail", "the same through the adapter", 1000, None),
    ("bench/missile_bench", "BM_Shim_Update_Flight", "the same through the adapter", 3000, None),
    ("bench/missile_bench", "BM_Rail_TwoLaunchers", "rail UPDATE, 2 launchers x 4 missiles, per call", 100, "per_call"),
    ("bench/missile_phase_bench", "BM_MissilePhase_WVR_Rail", "missile phase, 4 WVR fighters, 16 on the rail", 7000, None),
    ("bench/missile_phase_bench", "BM_MissilePhase_WVR_NativeOnly", "its 16 native UPDATE calls (about 5 µs)", None, None),
    ("bench/aerocore_bench", "FourFighterStep", "flight model, per fighter-step", 2000, "per_fighter_step"),
    ("bench/wingbank_bench", "BM_", "fighter pool (recording model)", None, None),
    ("bench/sensor_bench", "BM_SensorPass", "sensor pass, four fighters, 24 seekers", 15000, None),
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
    ("bench/bench_link", "BM_LinkMessages_Python", "agent link: one step's four messages", 60000, None),
    ("bench/world_bench", "BM_WorldStep_WVR", "world step(10), 2v2, 16 missiles", 100000, None),
    ("bench/world_bench", "BM_WorldStep_BVR", "world step(10), 2v2, 24 missiles", 130000, None),
    ("bench/world_bench", "BM_NativeTick", "native calls of one world tick", None, None),
]

# Python scripts under bench/, run with the build's package.
PY_BENCHES = ["env/env_update_bench.py"]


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
            # A benchmark run several times is listed by its fastest repetition only.
            if b.get("repetitions", 1) > 1 and b.get("aggregate_name") != "min":
                continue
            unit = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
            ns = b[counter] * 1e9 if counter else b["cpu_time"] * unit
            ratio = f"{ns / target:.2f}" if target else ""
            rows.append([b["name"], what, f"{ns / 1000:.3f}", f"{target / 1000:.1f}" if target else "",
                         ratio, f"{1e9 / ns:,.0f}"])
    # Benchmarks that drive the package through Python (each prints its figures as JSON).
    src = os.path.dirname(os.path.abspath(__file__))
    for script in PY_BENCHES:
        env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
        out = subprocess.run([sys.executable, os.path.join(src, script), "--json"], env=env,
                             capture_output=True, text=True, check=True).stdout
        for b in json.loads(out):
            t = b["target_us"]
            rows.append([os.path.basename(script), b["name"], f"{b['us']:.3f}",
                         f"{t:.1f}" if t else "", f"{b['us'] / t:.2f}" if t else "",
                         f"{1e6 / b['us']:,.0f}"])
    print(tabulate(rows, headers=["benchmark", "what", "µs", "target µs", "ratio", "per second"]))


if __name__ == "__main__":
    main()
