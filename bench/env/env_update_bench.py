"""CombatEnv.update through Python, observations rebuilt, 2v2 WVR with 16 missiles on the rail.

Moving, turning fighters (each with its own roll input, changing every step); rounds of 1000
steps, the reset between them not timed. Figures: records off (target 150 µs per step), and the
same with the ACMI record on.

    PYTHONPATH=build/python /usr/bin/python3 bench/env/env_update_bench.py [--json]
"""
import json
import math
import os
import sys
import tempfile
import time

from skyrook.combat_arena import CombatEnv

TARGET_US = 150.0
ROUND = 1000


def commands(step):
    return [[0, 0.8, 0.12, 0.03 * math.sin(0.05 * step + i), 0, 0, 0, 0, 0] for i in range(4)]


def measure(env, acmi, rounds):
    env.initial_data.log_tacview = acmi
    cmds = [commands(k) for k in range(ROUND)]
    best = math.inf
    for _ in range(rounds):
        env.reset()
        update = env.update
        t = time.perf_counter()
        for c in cmds:
            update(c)
        best = min(best, (time.perf_counter() - t) / ROUND)
        assert all(f.combat_data.survive_info for f in env.world.fighters)
    return best * 1e6


def main():
    rounds = 5
    with tempfile.TemporaryDirectory() as d:
        os.chdir(d)  # the record directory
        env = CombatEnv()
        rows = [("CombatEnv.update, records off", measure(env, False, rounds), TARGET_US),
                ("CombatEnv.update, ACMI record on", measure(env, True, rounds), None)]
        os.chdir("/")
    if "--json" in sys.argv:
        print(json.dumps([{"name": n, "us": us, "target_us": t} for n, us, t in rows]))
        return
    for name, us, target in rows:
        goal = f"target {target:.0f} µs, ratio {us / target:.2f}" if target else "no target"
        print(f"{name:36s} {us:8.1f} µs per step ({1e6 / us:,.0f} steps/s), {goal}")


if __name__ == "__main__":
    main()
