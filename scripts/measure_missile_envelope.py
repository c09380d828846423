#!/usr/bin/python3
"""Measures the missile figures of the user's manual (docs/missile_envelopes.md).

A shooter (Blue_0) fires one missile at a target (Red_0) that flies straight and level, both at
10000 m above the ellipsoid and Mach 0.8 (the default start altitude and speed), head-on or from
behind, and the script reports whether the missile hits and how long it flies. Blue_1 and Red_1
fly straight and level 300 km to the sides, out of every radar and seeker. Both pilots hold
their height, track and start speed in the normal-load mode (2, `NORMAL_LATERAL_LOAD`) with
gentle corrections; the shooter flies on as before after its launch, so its radar keeps the
target. The trigger is pulled once, in the first step after reset(), at the range that the
shooter's radar shows in the observation reset() returns; a trigger the launch rules refuse is
reported as "not launched".

A lost-target shot (--vanish T) destroys the target T seconds after the launch, so that no
sensor sees it any more, and times how long the missile flies on. It also destroys Red_1 in the
first step and flies the engagement 150 km east of the origin, outside the dominance area of
both courses: red has then lost both fighters while the missile still flies, and the shot
reports when the environment first returns code 2 (red destroyed).

A pair shot (`pair N`) fires Blue_0's first medium-range missile on BVR, head-on, at a red
pair flying north abreast: Red_0 east, Red_1 west, one of them ahead of the other. It reports
which enemy the missile chases when its own seeker takes over and what it hits, for the cases of
PAIR_CASES (the leader, the spacing, the range, the target choice, a target destroyed in
flight).

Every shot is flown in a process of its own: a medium-range missile that has flown once flies
its later flights in the same process a little differently (its fin actuators keep their last
state), so each figure is that of a first flight, as in a fresh run script.

    PYTHONPATH=build/python /usr/bin/python3 scripts/measure_missile_envelope.py
    PYTHONPATH=build/python /usr/bin/python3 scripts/measure_missile_envelope.py \
        shot mid head-on 78000
    PYTHONPATH=build/python /usr/bin/python3 scripts/measure_missile_envelope.py \
        shot short behind 9000 --vanish 5
    PYTHONPATH=build/python /usr/bin/python3 scripts/measure_missile_envelope.py pair 1

Without arguments it measures every table of the page (about 10 s) and prints them in the
page's form; `shot KIND ASPECT RANGE [--vanish T]` flies one shot and `pair N` one pair shot,
and each prints its result as one JSON line. The record files the environment writes go to a temporary folder.
"""
import argparse
import json
import math
import os
import subprocess
import sys
import tempfile

KINDS = ("short", "mid")
ASPECTS = ("head-on", "behind")
STEP_S = 0.1              # the default environment step
LIMIT_S = 300.0           # a shot still in flight after this long is reported as such
ALTITUDE = 10000.0        # m above the ellipsoid
MACH = 0.8
BYSTANDER_OFFSET = 300000.0  # m east and west of the line of fire
AWAY_EAST = 150000.0      # where lost-target shots are flown, outside both dominance areas
CHILD_TIMEOUT = 600       # s a shot's process may take

# The rows the page shows: ranges at the trigger, m. The longest range that hits and the
# shortest beyond it that does not are found between them, to 100 m.
GRID = {
    ("short", "head-on"): [500, 2000, 5000, 8000, 10000, 10001],
    ("short", "behind"): [500, 2000, 5000, 8000, 10000, 10001],
    ("mid", "head-on"): [2000, 10000, 20000, 40000, 60000, 70000, 90000, 120000],
    ("mid", "behind"): [2000, 10000, 20000, 30000, 40000, 60000, 120000],
}
RESOLUTION = 100
VANISH = {"short": [0.5, 5, 10, 20], "mid": [0.5, 10, 30, 50]}
VANISH_RANGE = {"short": 9000, "mid": 30000}

# Pair shots: (case, settings) over PAIR_DEFAULTS. lead: how much nearer the shooter Red_0 (the
# target of choice 0) flies than Red_1, m (negative: Red_1 leads); spacing: the pair's
# east-west distance, m; range_m: Red_0's distance north of it at the trigger; choice: the
# shooter's target choice (0 Red_0, 1 Red_1); destroy_after: Red_0 is destroyed that many s
# after the launch.
PAIR_DEFAULTS = {"lead": 3000, "spacing": 8000, "range_m": 70000, "choice": 0,
                 "destroy_after": None}
PAIR_CASES = [
    ("its target leads by 3 km", {}),
    ("the other enemy leads by 3 km", {"lead": -3000}),
    ("the other enemy leads; aimed at it (target choice 1)", {"lead": -3000, "choice": 1}),
    ("the other enemy leads; the pair 15 km apart", {"lead": -3000, "spacing": 15000}),
    ("the other enemy leads; launched at 19 km", {"lead": -3000, "range_m": 19000}),
    ("its target leads, destroyed 30 s after the launch", {"destroy_after": 30}),
    ("its target leads, destroyed 55 s after the launch", {"destroy_after": 55}),
]
NAMES = ("Blue_0", "Blue_1", "Red_0", "Red_1")


def hold(obs, track, altitude, speed):
    """Mode-2 command vector (no triggers) that holds the track, the altitude and the speed."""
    s = obs.self_data_dict
    error = (track - s["PathYawAngle"] + 180) % 360 - 180
    bank = max(-10.0, min(10.0, 2.0 * error))
    # Load factor from the height error and the sink rate (VerticalVelocity is positive down).
    g = 1 + 0.004 * (altitude - s["Altitude"]) + 0.04 * s["VerticalVelocity"]
    g = max(0.0, min(3.0, g)) / math.cos(math.radians(s["RollAngle"]))
    return [0, 0.5, g / 9, bank / 180, (speed - 245) / 155, 0, 0, 0, 0]


def at_altitude(gf, north, east):
    """The local point above (north, east) whose altitude above the ellipsoid is ALTITUDE."""
    down = -ALTITUDE
    for _ in range(3):
        down += gf.ned_to_wgs84([north, east, down])[2] - ALTITUDE
    return [north, east, down]


def shot(kind, aspect, range_m, vanish_after=None):
    """Flies one shot; returns its result as a dict. Must be the first engagement of the
    process (see the module's note)."""
    import skyrook.config as config
    config.competition_type = 1 if kind == "mid" else 0
    config.control_mode = [2, 2, 2, 2]
    from skyrook.combat_arena import CombatEnv
    from skyrook.utils import GeoFrames as gf

    env = CombatEnv()
    d = env.initial_data
    d.log_tacview = False
    # Head-on the pair closes at twice its speed during reset()'s own step: start that much
    # farther apart, so that the range at the trigger is about the one asked for.
    speed = MACH * 299.532  # the speed of sound at 10000 m, m/s
    start = range_m + (2 * speed * STEP_S if aspect == "head-on" else 0.0)
    east = AWAY_EAST if vanish_after is not None else 0.0
    if aspect == "head-on":
        (ns, nt), (hs, ht) = (start / 2, -start / 2), (180.0, 0.0)
    else:
        (ns, nt), (hs, ht) = (-start / 2, start / 2), (0.0, 0.0)
    tracks = [hs, 0.0, ht, 0.0]
    d.NED = [at_altitude(gf, ns, east), at_altitude(gf, 0.0, east - BYSTANDER_OFFSET),
             at_altitude(gf, nt, east), at_altitude(gf, 0.0, east + BYSTANDER_OFFSET)]
    d.orientation = tracks
    d.ma = [MACH] * 4
    obs = env.reset()
    fighters = env.world.fighters
    plan = [(tracks[i], ALTITUDE, obs[i].self_data_dict["TrueAirSpeed"]) for i in range(4)]
    missile = (fighters[0].missiles_mid if kind == "mid" else fighters[0].missiles_close)[0]
    result = {"kind": kind, "aspect": aspect, "range": range_m,
              "range_at_trigger": round(obs[0].radar_data_dict["target1_Distance"]),
              "launched": False}
    target = fighters[2]
    launch_step = lost_track_step = red_down_step = code2_step = None
    for step in range(int(LIMIT_S / STEP_S) + 1):
        cmds = [hold(obs[i], *plan[i]) for i in range(4)]
        if step == 0:
            cmds[0][8 if kind == "mid" else 7] = 1
            if vanish_after is not None:
                fighters[3].combat_data.bloods = 0
        if (vanish_after is not None and launch_step is not None and target.combat_data.survive_info
                and (step - launch_step) * STEP_S >= vanish_after):
            target.combat_data.bloods = 0
        before = math.dist(missile.ned_Pos, target.state.ned_Pos)
        code, _, obs = env.update(cmds)
        if launch_step is None:
            if missile.state != 1:
                return result  # the launch rules refused the trigger
            launch_step = step
            result["launched"] = True
        if red_down_step is None and not any(f.combat_data.survive_info for f in fighters[2:]):
            red_down_step = step
        if code2_step is None and code == 2:
            code2_step = step
        if missile.state == 1:
            if lost_track_step is None and not missile.no_target_lock:
                lost_track_step = step
            elif lost_track_step is not None and missile.no_target_lock:
                lost_track_step = None  # it found a contact again
            continue
        flown = (step - launch_step + 1) * STEP_S
        result.update(outcome="hit" if missile.state == 2 else "lost", flight_s=round(flown, 1),
                      end_mach=round(missile.dataout.M_MA, 2))
        if missile.state != 2:
            result["short_by_m"] = round(before)
        if lost_track_step is not None:
            result["after_losing_target_s"] = round((step - lost_track_step) * STEP_S, 1)
        if vanish_after is not None:
            result["code_2_after_red_destroyed_s"] = (
                None if code2_step is None or red_down_step is None
                else round((code2_step - red_down_step) * STEP_S, 1))
        return result
    result["outcome"] = "still flying"
    return result


def pair_shot(case):
    """Flies pair shot `case` (an index of PAIR_CASES); returns its result as a dict. Must be the
    first engagement of the process."""
    p = dict(PAIR_DEFAULTS, **PAIR_CASES[case][1])
    import skyrook.config as config
    config.competition_type = 1
    config.control_mode = [2, 2, 2, 2]
    from skyrook.combat_arena import CombatEnv
    from skyrook.utils import GeoFrames as gf

    env = CombatEnv()
    d = env.initial_data
    d.log_tacview = False
    start = p["range_m"] + 2 * MACH * 299.532 * STEP_S  # the pair closes during reset()'s step
    lead = p["lead"]
    d.NED = [at_altitude(gf, start / 2, 0.0), at_altitude(gf, 0.0, -BYSTANDER_OFFSET),
             at_altitude(gf, -start / 2, p["spacing"] / 2),
             at_altitude(gf, -start / 2 - lead, -p["spacing"] / 2)]
    tracks = [180.0, 0.0, 0.0, 0.0]
    d.orientation = tracks
    d.ma = [MACH] * 4
    obs = env.reset()
    fighters = env.world.fighters
    plan = [(tracks[i], ALTITUDE, obs[i].self_data_dict["TrueAirSpeed"]) for i in range(4)]
    missile = fighters[0].missiles_mid[0]
    result = {"case": PAIR_CASES[case][0], "launched": False}
    launch_step = None
    for step in range(int(LIMIT_S / STEP_S) + 1):
        cmds = [hold(obs[i], *plan[i]) for i in range(4)]
        cmds[0][5] = p["choice"]
        cmds[0][8] = 1 if step == 0 else 0
        if (p["destroy_after"] is not None and launch_step is not None
                and fighters[2].combat_data.survive_info
                and (step - launch_step) * STEP_S >= p["destroy_after"]):
            fighters[2].combat_data.bloods = 0
        env.update(cmds)
        if launch_step is None:
            if missile.state != 1:
                return result
            launch_step = step
            result.update(launched=True, target_at_launch=NAMES[missile.target_index])
        flown = round((step - launch_step + 1) * STEP_S, 1)
        if "seeker_s" not in result and missile.seeker.guide_mode == 2:
            result.update(seeker_s=flown, target_at_seeker=NAMES[missile.target_index])
        if missile.state != 1:
            result.update(outcome="hit" if missile.state == 2 else "lost", flight_s=flown,
                          target_at_end=NAMES[missile.target_index])
            return result
    result["outcome"] = "still flying"
    return result


def pilot_launches(course):
    """Every missile launch of one match of the example pilot (examples/play_match.py) on a
    course (0 WVR, 1 BVR): its kind, the range to its target at the launch and how it ended.
    Must be the first engagement of the process."""
    import runpy
    import skyrook.config as config
    config.competition_type = course
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "examples", "play_match.py")
    pilot = runpy.run_path(path, run_name="play_match")["pilot"]
    from skyrook.combat_arena import CombatEnv

    env = CombatEnv()
    env.initial_data.log_tacview = False
    obs = env.reset()
    fighters = env.world.fighters
    racks = [[("short", m) for m in f.missiles_close] + [("mid", m) for m in f.missiles_mid]
             for f in fighters]
    flights = {}
    for step in range(int(env.max_len) // env.bonfire_lit):
        was = [[m.state for _, m in rack] for rack in racks]
        where = [list(f.state.ned_Pos) for f in fighters]
        code, _, obs = env.update([pilot(o) for o in obs])
        for i, rack in enumerate(racks):
            for j, (kind, m) in enumerate(rack):
                if was[i][j] == 0 and m.state == 1:
                    flights[i, j] = {"kind": kind, "start": step,
                                     "range": round(math.dist(where[i], where[m.target_index]))}
                elif was[i][j] == 1 and m.state != 1:
                    flown = (step - flights[i, j]["start"] + 1) * STEP_S
                    flights[i, j].update(outcome="hit" if m.state == 2 else "lost",
                                         flight_s=round(flown, 1))
        # The round is over and every missile has come down.
        if code != -1 and all(m.state != 1 for rack in racks for _, m in rack):
            break
    return [flights[k] for k in sorted(flights)]


def run_child(args):
    """This script's subcommand in a fresh process; returns the JSON it prints."""
    args = [sys.executable, os.path.abspath(__file__)] + [str(a) for a in args]
    out = subprocess.run(args, capture_output=True, text=True, timeout=CHILD_TIMEOUT,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    if out.returncode != 0:
        raise RuntimeError("%s failed:\n%s" % (" ".join(args[1:]), out.stderr))
    return json.loads(out.stdout.strip().splitlines()[-1])


def run_shot(kind, aspect, range_m, vanish_after=None):
    """One shot in a fresh process (the way every figure is made); returns its dict."""
    return run_child(["shot", kind, aspect, range_m]
                     + ([] if vanish_after is None else ["--vanish", vanish_after]))


def run_pair(case):
    """One pair shot in a fresh process; returns its dict."""
    return run_child(["pair", case])


def hits(r):
    return r.get("outcome") == "hit"


def name(kind):
    return {"short": "Short-range", "mid": "Medium-range"}[kind]


# ---- the page's form: each heading and table row as the page shows it ----

ENVELOPE_HEADER = ("| range at the trigger, m | outcome | flight, s | Mach at the end |\n"
                   "|---|---|---|---|")
VANISH_HEADER = ("| target destroyed after the launch, s | missile lost after the launch, s "
                 "| of which without a target, s "
                 "| first code 2, s after red's last fighter is destroyed |\n|---|---|---|---|")
PILOT_HEADER = ("| missile | launches | range at the launch, m | hits "
                "| flights of the others, s |\n|---|---|---|---|---|")


def envelope_heading(kind, aspect):
    return "#### %s, %s" % (name(kind), "from behind" if aspect == "behind" else aspect)


def envelope_row(r):
    if not r["launched"]:
        return "| %d | not launched | | |" % r["range"]
    if hits(r):
        outcome = "hit"
    elif "short_by_m" in r:
        outcome = "lost, %.1f km short" % (r["short_by_m"] / 1000)
    else:
        outcome = r["outcome"]
    return "| %d | %s | %.1f | %.2f |" % (r["range"], outcome, r["flight_s"], r["end_mach"])


def vanish_heading(kind):
    return "#### %s, from behind at %d m" % (name(kind), VANISH_RANGE[kind])


def vanish_row(after, r):
    return "| %g | %.1f | %.1f | %.1f |" % (after, r["flight_s"], r["after_losing_target_s"],
                                            r["code_2_after_red_destroyed_s"])


PAIR_HEADING = "#### Medium-range, head-on at a pair"
PAIR_HEADER = ("| case | target at the launch | its seeker takes over, s after the launch "
               "| its target then | outcome | flight, s |\n|---|---|---|---|---|---|")


def pair_row(r):
    outcome = "%s `%s`" % ("hit" if hits(r) else r["outcome"] + ", chasing", r["target_at_end"])
    return "| %s | `%s` | %.1f | `%s` | %s | %.1f |" % (
        r["case"], r["target_at_launch"], r["seeker_s"], r["target_at_seeker"], outcome,
        r["flight_s"])


def pilot_heading(course):
    return "#### The example pilot, %s" % ("WVR", "BVR")[course]


def pilot_rows(launches):
    rows = []
    for kind in KINDS:
        mine = [f for f in launches if f["kind"] == kind]
        if not mine:
            continue
        ranges = [f["range"] for f in mine]
        others = [f["flight_s"] for f in mine if not hits(f)]
        rows.append("| %s | %d | %d to %d | %d | %s |" % (
            name(kind), len(mine), min(ranges), max(ranges), sum(1 for f in mine if hits(f)),
            "%.1f to %.1f" % (min(others), max(others)) if others else ""))
    return rows


def envelope(kind, aspect):
    """The grid's shots plus the bracket of the longest hit, in range order."""
    shots = {r: run_shot(kind, aspect, r) for r in GRID[kind, aspect]}
    ranges = sorted(shots)
    hit = [r for r in ranges if hits(shots[r])]
    beyond = [r for r in ranges if hit and r > hit[-1] and shots[r]["launched"]]
    if hit and beyond:
        lo, hi = hit[-1], beyond[0]
        while True:
            mid = (lo + hi) // 2 // RESOLUTION * RESOLUTION
            if mid in (lo, hi):
                break
            shots[mid] = run_shot(kind, aspect, mid)
            lo, hi = (mid, hi) if hits(shots[mid]) else (lo, mid)
    return [shots[r] for r in sorted(shots)]


def print_tables():
    for kind in KINDS:
        for aspect in ASPECTS:
            rows = envelope(kind, aspect)
            print("\n%s\n\n%s" % (envelope_heading(kind, aspect), ENVELOPE_HEADER))
            for r in rows:
                print(envelope_row(r))
            print("\nlongest range that hits: %d m" % max(r["range"] for r in rows if hits(r)))
    for kind in KINDS:
        print("\n%s\n\n%s" % (vanish_heading(kind), VANISH_HEADER))
        for t in VANISH[kind]:
            print(vanish_row(t, run_shot(kind, "behind", VANISH_RANGE[kind], t)))
    print("\n%s\n\n%s" % (PAIR_HEADING, PAIR_HEADER))
    for case in range(len(PAIR_CASES)):
        print(pair_row(run_pair(case)))
    for course in (0, 1):
        print("\n%s\n\n%s" % (pilot_heading(course), PILOT_HEADER))
        print("\n".join(pilot_rows(run_child(["pilot", course]))))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = p.add_subparsers(dest="command")
    one = sub.add_parser("shot", help="fly one shot and print its result as JSON")
    one.add_argument("kind", choices=KINDS)
    one.add_argument("aspect", choices=ASPECTS)
    one.add_argument("range", type=int, help="range at the trigger, m")
    one.add_argument("--vanish", type=float, default=None, metavar="T",
                     help="destroy the target T seconds after the launch")
    two = sub.add_parser("pair", help="fly one pair shot and print its result as JSON")
    two.add_argument("case", type=int, choices=range(len(PAIR_CASES)),
                     help="the index of the case in PAIR_CASES")
    pilot = sub.add_parser("pilot", help="the example pilot's launches in one match, as JSON")
    pilot.add_argument("course", type=int, choices=(0, 1), help="0 WVR, 1 BVR")
    args = p.parse_args()
    if args.command in ("shot", "pair", "pilot"):
        with tempfile.TemporaryDirectory() as folder:
            os.chdir(folder)  # the environment's record folder goes there
            if args.command == "shot":
                r = shot(args.kind, args.aspect, args.range, args.vanish)
            elif args.command == "pair":
                r = pair_shot(args.case)
            else:
                r = pilot_launches(args.course)
        print(json.dumps(r))
        return 0
    print_tables()
    return 0


if __name__ == "__main__":
    sys.exit(main())
