"""Measures the mode-1 climb envelope that docs/flight_model.md states, through the environment
as a run script drives it: default settings, all four fighters in mode 1 (`VEL_TRAJECTORY_ANGLE`),
Blue_0 measured while the other three fly level.

    PYTHONPATH=build/python /usr/bin/python3 scripts/measure_flight_envelope.py

Prints the rows of the page's tables:
- the steepest path-pitch climb held at the default altitude for a speed, for 60 s and briefly
  (5 s): the fighter starts level at that speed (`InitialData.ma`) and is ordered that speed, its
  own heading and a climb of whole degrees. The climb is captured at the first step, within
  120 s of the order and before the fighter is 1 km above its start, at which the speed is
  within 1 m/s of the order and not lower than at the step before (a speed still falling
  through that band is not a capture) and the path pitch within 1 degree of the order; it is
  held for 60 s (or 5 s) when both stay so at each of the next 600 (or 50) steps, which are
  always flown. The figure is the steepest climb held with every shallower whole-degree climb
  from +1 degree held too. Held climbs need not be such a run: at 150 m/s the low-speed
  protection's speed floor passes 151 m/s as the fighter climbs into thinner air, so a climb
  that gets that high within its 60 s is flown faster than ordered, while a steeper climb whose
  thrust can no longer keep up with that floor may stay within the band;
- the settling of path orders with a turn;
- what orders beyond the envelope do over two minutes: the steepest path pitch flown, how long
  the path pitch alone stays within 1 degree of the order (the speed is let fall), the lowest
  speed and Mach number, the path pitches flown once the path gave way, the largest angle of
  attack (a magnitude), and whether the world's limit timer ever starts or destroys the
  fighter;
- the speed the path holds keep when ordered slower than the low-speed protection allows.
"""
import math
import os
import sys
import tempfile

import skyrook.config as config

STEP = 0.1  # s per environment step of the default settings
SPEEDS = (150, 250, 350)
CLIMB_SECONDS = 120  # time allowed for the capture
HOLD_SECONDS = (60, 5)  # the climb table's two columns: held for 60 s, held briefly
# Path-pitch orders of the settling table, flown at 250 m/s towards heading 90 (for Blue_0, which
# starts heading -177.6 deg, a turn of 92 deg to the left).
SETTLE_PITCHES = (-80, -60, -45, -30, 0, 10)
SETTLE_HEADING = 90
SETTLE_SECONDS = 40
# Orders beyond the envelope: path pitch (deg), speed (m/s), heading (deg; None: straight on).
BEYOND = ((30, 250, None), (30, 250, 90), (45, 250, None), (60, 250, None), (90, 250, None))
BEYOND_SECONDS = 120
# The slowest order of mode 1 through the world (u0 = 0): level, straight on, from the default
# start; the speed flown after a minute.
SLOW_SPEED = 90
SLOW_SECONDS = 60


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
        """A new round with every fighter level at `speed` (Blue_0's speed of sound taken where
        it starts, should a caller have moved its start); returns the fighters."""
        self.env.initial_data.ma = [speed / self.sound] * 4
        self.env.reset()
        fighters = self.env.world.fighters
        o = fighters[0].fc_data
        sound = o.fTrueAirSpeed / o.fMachNumber
        if abs(sound - self.sound) > 0.01:  # m/s: a start moved by a few metres or more
            self.env.initial_data.ma = [speed / sound] * 4
            self.env.reset()
        self.level = [mode1_command(speed, 0, f.fc_data.fPathYawAngle) for f in fighters]
        return fighters

    def fly(self, command):
        """One environment step with Blue_0 on `command`; the termination code."""
        code, _, _ = self.env.update([command] + self.level[1:])
        return code


def captured(speed, path_pitch, now, before, pitch):
    """Whether a climb of `path_pitch` at `speed` is captured at a step that ends at the speed
    `now` (m/s; `before` at the step before) and the path pitch `pitch`: both within the bands
    of the order, and the speed lost in the pull-up come back (no longer falling)."""
    return abs(now - speed) <= 1.0 and abs(pitch - path_pitch) <= 1.0 and now >= before


def climb_hold(bench, speed, path_pitch, seconds=max(HOLD_SECONDS)):
    """How long (s, up to `seconds`) a climb of `path_pitch` degrees at `speed` is held after its
    capture from the default altitude (0 when it is never captured): the capture is the first
    step, before the fighter is 1 km above its start, at which the speed is within 1 m/s of the
    order and not lower than a step before, with the path pitch within 1 degree of the order."""
    fighters = bench.start(speed)
    me = fighters[0]
    top = me.fc_data.fAltitude + 1000.0
    command = mode1_command(speed, path_pitch, me.fc_data.fPathYawAngle)

    def on_order():
        o = me.fc_data
        return (abs(o.fTrueAirSpeed - speed) <= 1.0 and
                abs(o.fPathPitchAngle - path_pitch) <= 1.0)

    before = me.fc_data.fTrueAirSpeed
    for _ in range(int(CLIMB_SECONDS / STEP)):
        bench.fly(command)
        o = me.fc_data
        if o.fAltitude >= top:
            return 0.0
        if captured(speed, path_pitch, o.fTrueAirSpeed, before, o.fPathPitchAngle):
            break
        before = o.fTrueAirSpeed
    else:
        return 0.0
    for k in range(int(round(seconds / STEP))):
        bench.fly(command)
        if not on_order():
            return k * STEP
    return float(seconds)


def steepest_climbs(bench, speed, holds=HOLD_SECONDS):
    """For each of the hold times `holds` (s): the steepest whole-degree path pitch held at
    `speed` from the default altitude with every shallower whole-degree climb from +1 degree
    held too (0 if +1 degree is not held)."""
    best = {h: 0 for h in holds}
    open_holds = set(holds)  # hold times whose run of held climbs has not yet been broken
    pitch = 1
    while open_holds and pitch <= 90:
        held = climb_hold(bench, speed, pitch, max(holds))
        for h in sorted(open_holds):
            if held >= h:
                best[h] = pitch
            else:
                open_holds.discard(h)
        pitch += 1
    return [best[h] for h in holds]


def beyond(bench, path_pitch, speed, heading=None, seconds=BEYOND_SECONDS):
    """What an order of `path_pitch` at `speed` (towards `heading`, or straight on) does from the
    default start."""
    fighters = bench.start(bench.sound * bench.default_mach[0])
    me = fighters[0]
    command = mode1_command(speed, path_pitch,
                            me.fc_data.fPathYawAngle if heading is None else heading)
    first, held, top, gave_way = None, None, -90.0, False
    low = high = None
    alpha, mach, slowest, timer, destroyed = 0.0, 9.0, 1e9, None, None
    for k in range(1, int(round(seconds / STEP)) + 1):
        code = bench.fly(command)
        t = k * STEP
        o = me.fc_data
        near = abs(o.fPathPitchAngle - path_pitch) <= 1.0
        if first is None and near:
            first = t  # first time on the order
        elif first is not None and held is None and not near:
            held = t - first
        top = max(top, o.fPathPitchAngle)
        gave_way = gave_way or o.fPathPitchAngle < top - 2.0
        if gave_way:
            low = o.fPathPitchAngle if low is None else min(low, o.fPathPitchAngle)
            high = o.fPathPitchAngle if high is None else max(high, o.fPathPitchAngle)
        alpha = max(alpha, abs(o.fAttackAngle))
        mach = min(mach, o.fMachNumber)
        slowest = min(slowest, o.fTrueAirSpeed)
        if timer is None and me.combat_data.err_time > 0:
            timer = t
        if not me.combat_data.survive_info:
            destroyed = t
            break
        if code != -1:
            break
    if first is not None and held is None:
        held = seconds - first  # held to the end
    return {"top": top, "held": held, "low": low, "high": high, "alpha": alpha, "mach": mach,
            "slowest": slowest, "timer": timer, "destroyed": destroyed}


def slow_order(bench, speed=SLOW_SPEED, seconds=SLOW_SECONDS):
    """Speed (m/s) and path pitch flown `seconds` after an order of `speed`, level and straight
    on, from the default start."""
    fighters = bench.start(bench.sound * bench.default_mach[0])
    me = fighters[0]
    command = mode1_command(speed, 0, me.fc_data.fPathYawAngle)
    for _ in range(int(round(seconds / STEP))):
        bench.fly(command)
    return me.fc_data.fTrueAirSpeed, me.fc_data.fPathPitchAngle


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
    """Rows of the climb table: speed, steepest climb held for 60 s, held briefly."""
    rows = []
    for v in speeds:
        held = steepest_climbs(bench, v)
        rows.append(text("| %d m/s | %s |" % (v, " | ".join(degrees(p) for p in held))))
    return rows


def settle_row(bench, path_pitch):
    settled, alpha = settling(bench, path_pitch)
    return text("| %s | %s | %.0f° |" % (
        degrees(path_pitch), "%.1f s" % settled if settled is not None else "not within %d s" % SETTLE_SECONDS,
        alpha))


def beyond_row(bench, path_pitch, speed, heading=None):
    r = beyond(bench, path_pitch, speed, heading)
    order = "%s at %d m/s, %s" % (degrees(path_pitch), speed, "straight on" if heading is None
                                     else "heading %d°" % heading)
    held = "%.0f s" % r["held"] if r["held"] is not None else "never reached"
    after = ("%s to %s" % (degrees(r["low"]), degrees(r["high"]))
             if r["low"] is not None else "—")
    timer = "never" if r["timer"] is None else "after %.1f s" % r["timer"]
    end = "survives" if r["destroyed"] is None else "destroyed after %.1f s" % r["destroyed"]
    return text("| %s | %s | %s | %.0f m/s (Mach %.2f) | %s | %.0f° | %s | %s |" % (
        order, degrees(r["top"]), held, r["slowest"], r["mach"], after, r["alpha"], timer, end))


def slow_row(bench):
    flown, pitch = slow_order(bench)
    return text("| %d m/s, level, straight on | %.0f m/s | %s |" % (
        SLOW_SPEED, flown, degrees(pitch)))


def main():
    bench = Bench()
    try:
        print("| speed ordered | steepest climb held for 60 s | held for 5 s |")
        print("|---|---|---|")
        for row in climb_rows(bench):
            print(row)
        print()
        print("| path pitch ordered | settled after | largest angle of attack (magnitude) |")
        print("|---|---|---|")
        for p in SETTLE_PITCHES:
            print(settle_row(bench, p))
        print()
        print("| order (from the default start) | steepest path pitch | held for | "
              "lowest speed | path pitch once it gave way | largest angle of attack (magnitude) | "
              "limit timer starts | fighter |")
        print("|---|---|---|---|---|---|---|---|")
        for order in BEYOND:
            print(beyond_row(bench, *order))
        print()
        print("| order (from the default start) | speed after %d s | path pitch |" % SLOW_SECONDS)
        print("|---|---|---|")
        print(slow_row(bench))
    finally:
        bench.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
