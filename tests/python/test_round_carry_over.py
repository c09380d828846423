"""What a round inherits from the round before it in the same process.

A run script plays a round, calls reset() and plays the same round again in that process; the
same round is also played in a fresh process. Each round's state is reduced to one digest per
object per step (the fighters' positions, the missiles' states and positions, bit for bit), so
the cases show which rounds are bit-identical and, where they are not, at which step and in
which objects the difference starts. docs/settings.md states the same results.

Cases (each: round 1 cut at a step where something is live, then round 2; against a fresh run):
- the example pilot, WVR: 14 missiles in flight and a short-range cool-down running at the reset;
  round 2 is bit-identical to the fresh round.
- the example pilot, BVR: medium-range missiles flew in round 1; round 2 is identical up to the
  first medium-range launch and differs from that step on, in the medium-range missiles first
  (the missile model keeps its fin actuator memories from one flight to the next).
- a close start where every fighter can launch at once: reset while the short-range cool-downs
  run -> round 2's first launches come later; reset with every short-range missile in flight and
  no cool-down running -> round 2 is bit-identical.
"""
import json
import os
import subprocess
import sys

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("SKYROOK_BUILD", os.path.join(ROOT, "build"))

# Plays the rounds of a plan in one process and prints one JSON line per round.
CHILD = r"""
import hashlib, importlib.util, json, sys
plan = json.loads(sys.argv[1])
from skyrook import config
config.competition_type = plan["course"]
from skyrook.combat_arena import CombatEnv

found = importlib.util.spec_from_file_location("play_match", plan["example"])
play_match = importlib.util.module_from_spec(found)
found.loader.exec_module(play_match)
ALWAYS = [0, 0.8, 1 / 9, 0, 0, 0, 0, 1, 0]  # level flight, the first enemy as target, short-range trigger held

env = CombatEnv()
env.initial_data.log_tacview = False
if plan["close_start"]:
    env.initial_data.NED = [[3000.0, 0.0, -5000.0], [3000.0, -3000.0, -5000.0],
                            [-3000.0, 0.0, -5000.0], [-3000.0, -3000.0, -5000.0]]
fs = env.world.fighters
fs[0].autopilot_mode = [1, 1, 1]

def racks(f):
    return [("%d%s%d" % (f.index, kind, m.index), m)
            for kind, rack in (("c", f.missiles_close), ("m", f.missiles_mid)) for m in rack]

for steps in plan["rounds"]:
    obs = env.reset()
    start = {"cool_downs": [[f.missile_close_cd, f.missile_close_cd_count,
                             f.missile_mid_cd, f.missile_mid_cd_count] for f in fs],
             "autopilot_mode": list(fs[0].autopilot_mode)}
    trace, first_launch = [], {}
    for _ in range(steps):
        # Steps are counted as env.step counts them: reset()'s own step is step 1, so the
        # run script's first update returns step 2.
        if plan["pilot"] == "example":
            code, step, obs = env.update([play_match.pilot(o) for o in obs])
        else:
            code, step, obs = env.update([ALWAYS] * 4)
        row = {"step": step}
        for f in fs:
            o = f.fc_data
            row["f%d" % f.index] = repr((o.fLongitude, o.fLatitude, o.fAltitude, o.fRollAngle,
                                         o.fPitchAngle, o.fYawAngle))
            for name, m in racks(f):
                d = m.dataout
                row[name] = repr((float(m.state), d.M_LONGITUDE, d.M_LATITUDE, d.M_ALTITUDE,
                                  d.M_ROLL, d.M_PITCH, d.M_YAW))
                if m.state != 0:
                    first_launch.setdefault(name, step)
        trace.append({k: v if k == "step" else hashlib.sha1(v.encode()).hexdigest()[:16]
                      for k, v in row.items()})
    in_flight = sorted(name for f in fs for name, m in racks(f) if m.state == 1)
    print(json.dumps({"start": start, "trace": trace, "first_launch": first_launch,
                      "in_flight_at_end": in_flight, "code": code}))
"""


def play(tmp_path, course, pilot, rounds, close_start=False):
    """Plays the rounds, each cut when `env.step` reaches the figure given (reset()'s own step
    is step 1: a round cut at step n has had n - 1 updates of the run script)."""
    rounds = [n - 1 for n in rounds]
    plan = {"course": course, "pilot": pilot, "rounds": rounds, "close_start": close_start,
            "example": os.path.join(ROOT, "examples", "play_match.py")}
    env = dict(os.environ, PYTHONPATH=os.path.abspath(os.path.join(BUILD, "python")))
    out = subprocess.run([sys.executable, "-c", CHILD, json.dumps(plan)], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert len(lines) == len(rounds), out.stdout
    return [json.loads(line) for line in lines]


def first_difference(a, b):
    """The first step (as env.step counts it) whose digests differ, and the objects that differ
    there."""
    assert len(a["trace"]) == len(b["trace"])
    for ra, rb in zip(a["trace"], b["trace"]):
        assert ra["step"] == rb["step"]
        differ = sorted(k for k in ra if ra[k] != rb[k])
        if differ:
            return ra["step"], differ
    return None, []


@pytest.fixture(scope="module")
def workdir(tmp_path_factory):
    return tmp_path_factory.mktemp("carry_over")


def test_example_pilot_wvr_rounds_are_bit_identical(workdir):
    # Round 1 cut at step 1701 (170 s of play): 14 short-range missiles in flight, a cool-down
    # running. The match ends at step 1808.
    first, second = play(workdir, 0, "example", [1701, 1808])
    (fresh,) = play(workdir, 0, "example", [1808])
    assert len(first["in_flight_at_end"]) == 14
    assert [cd[:2] for cd in second["start"]["cool_downs"]][0] == [False, 40]  # carried over
    # All 16 short-range missiles fly in round 2; 14 of them flew in round 1 too.
    assert len(second["first_launch"]) == 16
    assert len(set(second["first_launch"]) & set(first["first_launch"])) == 14
    assert first_difference(second, fresh) == (None, [])
    assert fresh["code"] == second["code"] == 3


def test_example_pilot_bvr_differs_from_the_first_medium_range_launch(workdir):
    first, second = play(workdir, 1, "example", [2081, 2081])
    (fresh,) = play(workdir, 1, "example", [2081])
    flown_mid = [k for k in first["first_launch"] if k[1] == "m"]
    assert flown_mid and first["in_flight_at_end"]
    # No cool-down runs at round 2's start: the difference comes from the missiles themselves.
    assert all(cd[0] and cd[2] for cd in second["start"]["cool_downs"])
    step, objects = first_difference(second, fresh)
    mid_launch = min(v for k, v in fresh["first_launch"].items() if k[1] == "m")
    assert step == mid_launch == 369 == min(v for k, v in second["first_launch"].items() if k[1] == "m")
    # At first only the medium-range missiles launched at that step, each of which flew in
    # round 1; the launch steps and the outcome stay the same.
    assert objects == sorted(k for k, v in fresh["first_launch"].items() if v == step)
    assert all(k[1] == "m" and k in flown_mid for k in objects)
    assert second["first_launch"] == fresh["first_launch"]
    assert second["code"] == fresh["code"] == 3
    assert second["trace"] != fresh["trace"]


@pytest.mark.parametrize("cut, same, launch_step", [
    pytest.param(4, False, 8, id="reset-while-cool-downs-run"),
    pytest.param(51, True, 2, id="reset-with-missiles-in-flight-no-cool-down"),
])
def test_close_start_short_range_cool_downs(workdir, cut, same, launch_step):
    first, second = play(workdir, 0, "always", [cut, 61], close_start=True)
    (fresh,) = play(workdir, 0, "always", [61], close_start=True)
    assert fresh["first_launch"]["0c0"] == 2  # a launch is possible at the first update
    assert second["start"]["autopilot_mode"] == [1, 1, 1]  # kept as the run script set it
    cool_downs = second["start"]["cool_downs"]
    if same:
        assert len(first["in_flight_at_end"]) == 16
        assert all(cd[0] and cd[1] == 0 for cd in cool_downs)
        assert first_difference(second, fresh) == (None, [])
    else:
        # Round 1's launches left every short-range cool-down running: 30 ticks counted, then
        # the 10 ticks of reset()'s own step, so 60 ticks (6 steps) are left before a launch.
        assert [cd[:2] for cd in cool_downs] == [[False, 40]] * 4
        step, objects = first_difference(second, fresh)
        assert step == 2 and "0c0" in objects
    assert {k: v for k, v in second["first_launch"].items() if k.endswith("c0")} == {
        "%dc0" % i: launch_step for i in range(4)}
