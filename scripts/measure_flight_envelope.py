"""Measures the mode-1 climb envelope that docs/flight_model.md states, through the environment
as a run script drives it: default settings, all four fighters in mode 1 (`VEL_TRAJECTORY_ANGLE`),
Blue_0 measured while the other three fly level.

    PYTHONPATH=build/python /usr/bin/python3 scripts/measure_flight_envelope.py

Prints the rows of the page's tables:
- the steepest path-pitch climb held at the default altitude for a speed: the fighter starts
  level at that speed (`InitialData.ma`) and is ordered that speed, its own heading and a climb
  of whole degrees; a climb is held when the speed, lost in the pull-up, comes back to within
  1 m/s of the order with the path pitch within 1 degree of it before the fighter is 1 km above
  its start, and both stay so for the next 5 s;
- what a steeper order does over two minutes: how long the path pitch stays within 1 degree of
  it, the speed then, the path pitches flown afterwards, the largest angle of attack, the lowest
  Mach number, and whether the world's limit timer ever starts or destroys the fighter.
"""
import math
import os
import sys
import tempfile

import skyrook.config as config

STEP = 0.1  # s per environment step of the default settings
SPEEDS = (150, 250, 350)
CLIMB_SECONDS = 120  # the slowest climb measured reaches 1 km above its start in about 60 s
# Path-pitch orders of the settling table, flown at 250 m/s towards heading 90 (for Blue_0, which
# starts heading -177.6 deg, a turn of 92 deg to the left).
SETTLE_PITCHES = (-80, -60, -45, -30, 0, 10)
SETTLE_HEADING = 90
SETTLE_SECONDS = 40
# Orders beyond the envelope: path pitch (deg), speed (m/s), heading (deg; None: straight on).
BEYOND = ((30, 250, None), (30, 250, 90), (45, 250, None), (60, 250, None), (90, 250, None))
BEYOND_SECONDS = 120


def mode1_command(speed, path_pitch, heading):
    """The command vector of mode 1 for a speed (m/s), path pitch and heading (degrees)."""
    c1 = path_pitch / 90.0
    u1 = (6 * c1 + 3) / 9 if c1 >= -0.5 else (6 * c1 + 3) / 3
    return [0, (speed - 90.0) / 310.0, u1, heading / 180.0, 0, 0, 0, 0, 0]


class Bench:
    """One environment with every fighter in mode 1; Blue_0 flies the orders."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory()  # the environment's record folder goes here
        self._cwd = os.getcwd()
        os.chdir(self._dir.name)
        self._modes = config.control_mode
        config.control_mode = [1, 1, 1, 1]
        from skyrook.combat_arena import CombatEnv
        self.env = CombatEnv()
        self.env.initial_data.log_tacview = False
        self.env.reset()
        o = self.env.world.fighters[0].fc_data
        self.sound = o.fTrueAirSpeed / o.fMachNumber  # at the start altitude
        self.default_mach = list(self.env.initial_data.ma)

    def close(self):
        config.control_mode = self._modes
        os.chdir(self._cwd)
        self._dir.cleanup()

    def start(self, speed):
        """A new round with every fighter level at `speed`; returns the fighters."""
        self.env.initial_data.ma = [speed / self.sound] * 4
        self.env.reset()
        fighters = self.env.world.fighters
        self.level = [mode1_command(speed, 0, f.fc_data.fPathYawAngle) for f in fighters]
        return fighters

    def fly(self, command):
        """One environment step with Blue_0 on `command`; the termination code."""
        code, _, _ = self.env.update([command] + self.level[1:])
        return code


def climb_held(bench, speed, path_pitch):
    """Whether a climb of `path_pitch` degrees at `speed` is held at the start altitude: the
    speed comes back to within 1 m/s of the order, with the path pitch within 1 degree of it,
    before the fighter is 1 km above its start, and both stay so for the next 5 s."""
    fighters = bench.start(speed)
    me = fighters[0]
    top = me.fc_data.fAltitude + 1000.0
    command = mode1_command(speed, path_pitch, me.fc_data.fPathYawAngle)

    def on_order():
        o = me.fc_data
        return (abs(o.fTrueAirSpeed - speed) <= 1.0 and
                abs(o.fPathPitchAngle - path_pitch) <= 1.0)

    for _ in range(int(CLIMB_SECONDS / STEP)):
        bench.fly(command)
        if me.fc_data.fAltitude >= top:
            return False
        if on_order():
            break
    else:
        return False
    for _ in range(int(5 / STEP)):
        bench.fly(command)
        if not on_order():
            return False
    return True


def steepest_climb(bench, speed):
    """The steepest whole-degree path pitch held at `speed` from the default altitude."""
    best = 0
    while best < 90 and climb_held(bench, speed, best + 1):
        best += 1
    return best


def beyond(bench, path_pitch, speed, heading=None, seconds=BEYOND_SECONDS):
    """What an order of `path_pitch` at `speed` (towards `heading`, or straight on) does from the
    default start."""
    fighters = bench.start(bench.sound * bench.default_mach[0])
    me = fighters[0]
    command = mode1_command(speed, path_pitch,
                            me.fc_data.fPathYawAngle if heading is None else heading)
    held, speed_then, t = None, None, 0.0
    low = high = None
    alpha, mach, timer, destroyed = 0.0, 9.0, None, None
    for k in range(1, int(round(seconds / STEP)) + 1):
        code = bench.fly(command)
        t = k * STEP
        o = me.fc_data
        near = abs(o.fPathPitchAngle - path_pitch) <= 1.0
        if held is None and near:
            held = t  # first time on the order
        elif held is not None and speed_then is None and not near:
            held, speed_then = t - held, o.fTrueAirSpeed
        if speed_then is not None:
            low = o.fPathPitchAngle if low is None else min(low, o.fPathPitchAngle)
            high = o.fPathPitchAngle if high is None else max(high, o.fPathPitchAngle)
        alpha = max(alpha, abs(o.fAttackAngle))
        mach = min(mach, o.fMachNumber)
        if timer is None and me.combat_data.err_time > 0:
            timer = t
        if not me.combat_data.survive_info:
            destroyed = t
            break
        if code != -1:
            break
    return {"held": held if speed_then is not None else None, "speed_then": speed_then,
            "low": low, "high": high, "alpha": alpha, "mach": mach, "timer": timer,
            "destroyed": destroyed}


def settling(bench, path_pitch, heading=SETTLE_HEADING, speed=250, seconds=SETTLE_SECONDS):
    """Seconds after the order from which the path pitch stays within 1 degree and the path
    heading within 2 degrees of the order (to the end of `seconds`; None if not by then), and
    the largest angle of attack on the way."""
    fighters = bench.start(bench.sound * bench.default_mach[0])
    me = fighters[0]
    command = mode1_command(speed, path_pitch, heading)
    settled, alpha = None, 0.0
    for k in range(1, int(round(seconds / STEP)) + 1):
        bench.fly(command)
        o = me.fc_data
        alpha = max(alpha, abs(o.fAttackAngle))
        within = (abs(o.fPathPitchAngle - path_pitch) <= 1.0 and
                  abs(math.remainder(o.fPathYawAngle - heading, 360.0)) <= 2.0)
        if not within:
            settled = None
        elif settled is None:
            settled = k * STEP
    return settled, alpha


def text(s):
    """Minus signs as the manual prints them."""
    return s.replace("-", "\u2212")


def degrees(x):
    """A signed whole number of degrees: +10°, 0°, -30°."""
    return "%+.0f°" % x if round(x) != 0 else "0°"


def climb_rows(bench, speeds=SPEEDS):
    """Rows of the climb table: speed, steepest climb held."""
    return [text("| %d m/s | %s |" % (v, degrees(steepest_climb(bench, v)))) for v in speeds]


def settle_row(bench, path_pitch):
    settled, alpha = settling(bench, path_pitch)
    return text("| %s | %s | %.0f° |" % (
        degrees(path_pitch), "%.1f s" % settled if settled is not None else "not within %d s" % SETTLE_SECONDS,
        alpha))


def beyond_row(bench, path_pitch, speed, heading=None):
    r = beyond(bench, path_pitch, speed, heading)
    order = "%s at %d m/s, %s" % (degrees(path_pitch), speed, "straight on" if heading is None
                                     else "heading %d°" % heading)
    held = ("%.0f s, until %.0f m/s" % (r["held"], r["speed_then"])
            if r["held"] is not None else "throughout")
    after = ("%s to %s" % (degrees(r["low"]), degrees(r["high"]))
             if r["low"] is not None else "—")
    timer = "never" if r["timer"] is None else "after %.1f s" % r["timer"]
    end = "survives" if r["destroyed"] is None else "destroyed after %.1f s" % r["destroyed"]
    return text("| %s | %s | %s | %.0f° | %.2f | %s | %s |" % (
        order, held, after, r["alpha"], r["mach"], timer, end))


def main():
    bench = Bench()
    try:
        print("| speed ordered | steepest climb held |")
        print("|---|---|")
        for row in climb_rows(bench):
            print(row)
        print()
        print("| path pitch ordered | settled after | largest angle of attack |")
        print("|---|---|---|")
        for p in SETTLE_PITCHES:
            print(settle_row(bench, p))
        print()
        print("| order (from the default start) | path pitch held for | afterwards | "
              "largest angle of attack | lowest Mach | limit timer starts | fighter |")
        print("|---|---|---|---|---|---|---|")
        for order in BEYOND:
            print(beyond_row(bench, *order))
    finally:
        bench.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
