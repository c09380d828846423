"""Path-pitch and heading orders through the world, as a run script gives them: all four fighters
in mode 1 (`VEL_TRAJECTORY_ANGLE`), or in mode 4 (`AUTOPILOT_MIX`) with the path-pitch hold and
the heading or the track hold, from the default round start, 250 m/s ordered (the two modes
scale u0 to u2 alike). Every fighter must turn the short way from the start (in a pushover too),
settle within 30 s, and keep clear of the world's limit rules while it does. Near the vertical
(steep dives, vertical dives of the vertical-speed hold, steep climbs), from level starts heading
north, mode 1 and mode 4's nose-heading and track holds must turn the path the short way and
bring it to the order; so must the nose-heading hold at the high angle of attack of a protected
climb."""
import math
import os

import pytest

import skyrook.config as config
from skyrook.combat_arena import CombatEnv

SPEED = 250.0
SECONDS = 30
NAMES = ("Blue_0", "Blue_1", "Red_0", "Red_1")
# Control mode and mode-4 sub-mode codes [longitudinal, lateral, thrust] of each way to order a
# path: path pitch (2) with the nose heading (0) or the ground track (3), speed by throttle (0).
CHANNELS = {"mode 1": (1, None), "mode 4 heading": (4, [2, 0, 0]), "mode 4 track": (4, [2, 3, 0])}


def mode1_inputs(speed, path_pitch, heading):
    """u0, u1, u2 of mode 1 for a speed (m/s), path pitch and heading (degrees)."""
    c1 = path_pitch / 90.0
    u1 = (6 * c1 + 3) / 9 if c1 >= -0.5 else (6 * c1 + 3) / 3
    return (speed - 90.0) / 310.0, u1, heading / 180.0


def off(a, b):
    """Shortest-way difference of two angles, degrees."""
    return abs(math.remainder(a - b, 360.0))


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    saved_dir, saved_modes = os.getcwd(), config.control_mode
    os.chdir(tmp_path_factory.mktemp("flight_paths"))  # the record folder
    config.control_mode = [1, 1, 1, 1]
    try:
        e = CombatEnv()
        e.initial_data.log_tacview = False
        yield e
    finally:
        config.control_mode = saved_modes
        os.chdir(saved_dir)


# Orders near the vertical: (name, start altitude m, start speed m/s, the way of ordering (a key
# of CHANNELS), autopilot_mode's longitudinal code in mode 4 (1 vertical speed, 2 path pitch),
# the pool command c1 of its value, heading order). The vertical speeds of -200 and -250 m/s at
# these speeds, and the path pitch of -90, are vertical dives; the climbs at 10 km are flown at
# the low-speed protection's high angle of attack.
NEAR_VERTICAL = [
    ("dive -85 from 10 km at 150 m/s, heading +150", 10000, 150, "mode 4 heading", 2, -85 / 90,
     150),
    ("dive -88 from 6 km at 200 m/s, heading -100", 6000, 200, "mode 4 heading", 2, -88 / 90, -100),
    ("vertical speed -250 from 10 km at 200 m/s, heading +90", 10000, 200, "mode 4 heading", 1,
     -250 / 250, 90),
    ("vertical speed -200 from 6 km at 150 m/s, heading -150", 6000, 150, "mode 4 heading", 1,
     -200 / 250, -150),
    ("vertical speed -250 from 6 km at 200 m/s, heading +100", 6000, 200, "mode 4 heading", 1,
     -250 / 250, 100),
    ("climb +75 from 3 km at 150 m/s, heading +100", 3000, 150, "mode 4 heading", 2, 75 / 90, 100),
    ("dive -90 from 10 km at 150 m/s, heading +30", 10000, 150, "mode 4 heading", 2, -1.0, 30),
    ("track: dive -90 from 10 km at 150 m/s, heading -30", 10000, 150, "mode 4 track", 2, -1.0,
     -30),
    ("mode 1: dive -90 from 6 km at 200 m/s, heading -100", 6000, 200, "mode 1", 2, -1.0, -100),
    ("track: vertical speed -250 from 10 km at 150 m/s, heading +30", 10000, 150, "mode 4 track",
     1, -250 / 250, 30),
    ("climb +45 from 10 km at 150 m/s, heading -100", 10000, 150, "mode 4 heading", 2, 45 / 90,
     -100),
]


@pytest.mark.timeout(60)
@pytest.mark.parametrize("case", NEAR_VERTICAL, ids=[c[0] for c in NEAR_VERTICAL])
def test_direction_holds_near_the_vertical(env, monkeypatch, case):
    _, altitude, speed, channel, lon, c1, heading = case
    mode, codes = CHANNELS[channel]
    d = env.initial_data
    sound = math.sqrt(1.4 * 287.05287 * (288.15 - 0.0065 * altitude))
    monkeypatch.setattr(d, "ma", [speed / sound] * 4)
    monkeypatch.setattr(d, "orientation", [0.0] * 4)
    monkeypatch.setattr(d, "NED", [[north, east, -altitude] for north, east, _ in d.NED])
    for f in env.world.fighters:
        if codes is not None:
            f.autopilot_mode = [lon, codes[1], 0]  # speed held by the throttle
    d.control_mode[:] = [mode] * 4
    env.reset()
    fighters = env.world.fighters
    u0, u1, u2 = mode1_inputs(speed, c1 * 90, heading)  # mode 4 scales u0 to u2 as mode 1 does
    command = [0, u0, u1, u2, 0, 0, 0, 0, 0]
    start_error = [off(heading, f.fc_data.fPathYawAngle) for f in fighters]
    growth, end_error = 0.0, list(start_error)
    for _ in range(int(60 / d.step_size)):
        code, _, _ = env.update([command] * 4)
        if code != -1 or min(f.fc_data.fAltitude for f in fighters) < 100:
            break  # a dive ends before the ground
        for i, f in enumerate(fighters):
            end_error[i] = off(heading, f.fc_data.fPathYawAngle)
            growth = max(growth, end_error[i] - start_error[i])
    assert growth <= 5.0, "a fighter turned the long way: the error grew by %.1f" % growth
    assert max(end_error) <= 2.0, dict(zip(NAMES, end_error))


@pytest.mark.timeout(60)
@pytest.mark.parametrize("heading", [90, -90])
@pytest.mark.parametrize("path_pitch", [-80, -60, -45, -30, 0, 10])
@pytest.mark.parametrize("channel", list(CHANNELS))
def test_path_orders_of_all_four_fighters(env, channel, path_pitch, heading):
    mode, sub_modes = CHANNELS[channel]
    for f in env.world.fighters:
        if sub_modes is not None:
            f.autopilot_mode = sub_modes
    env.initial_data.control_mode[:] = [mode] * 4  # read at the round start
    env.reset()
    fighters = env.world.fighters
    assert [f.control_mode.value for f in fighters] == [mode] * 4
    u0, u1, u2 = mode1_inputs(SPEED, path_pitch, heading)
    command = [0, u0, u1, u2, 0, 0, 0, 0, 0]
    start_error = [off(heading, f.fc_data.fPathYawAngle) for f in fighters]
    worst = {"growth": 0.0, "alpha": 0.0, "rate": 0.0, "mach": 9.0, "altitude": 1e9}
    for _ in range(int(SECONDS / env.initial_data.step_size)):
        code, _, _ = env.update([command] * 4)
        assert code == -1
        for i, f in enumerate(fighters):
            o = f.fc_data
            assert f.combat_data.survive_info, NAMES[i]
            assert f.combat_data.err_time == 0, "%s is beyond the flight limits" % NAMES[i]
            worst["growth"] = max(worst["growth"], off(heading, o.fPathYawAngle) - start_error[i])
            worst["alpha"] = max(worst["alpha"], abs(o.fAttackAngle))
            worst["rate"] = max(worst["rate"], abs(o.fRollRate), abs(o.fPitchRate),
                                abs(o.fYawRate))
            worst["mach"] = min(worst["mach"], o.fMachNumber)
            worst["altitude"] = min(worst["altitude"], o.fAltitude)
    assert worst["growth"] <= 5.0, "a fighter turned the long way first: %s" % worst
    assert worst["alpha"] <= 30.0 and worst["rate"] <= 320.0, worst
    assert worst["mach"] >= 0.2 and worst["altitude"] > 0, worst
    for name, f in zip(NAMES, fighters):
        o = f.fc_data
        assert abs(o.fPathPitchAngle - path_pitch) <= 1.0, (name, o.fPathPitchAngle)
        assert off(heading, o.fPathYawAngle) <= 2.0, (name, o.fPathYawAngle)


def u1_for(c1):
    """The world's u1 that the pool turns into c1 (c1 = (s - 3) / 6, s = 9 u1 or 3 u1)."""
    s = 6 * c1 + 3
    return s / 9 if s >= 0 else s / 3


def start_round(env, mode, sub_modes, speed=None):
    """A new round with all four fighters in `mode` (and `sub_modes`), level at `speed` (m/s;
    None: the default start) from their default positions; the fighters."""
    for f in env.world.fighters:
        if sub_modes is not None:
            f.autopilot_mode = list(sub_modes)
    env.initial_data.control_mode[:] = [mode] * 4
    saved = list(env.initial_data.ma)
    if speed is not None:
        o = env.world.fighters[0].fc_data
        env.initial_data.ma = [speed / (o.fTrueAirSpeed / o.fMachNumber)] * 4
    try:
        env.reset()
    finally:
        env.initial_data.ma = saved
    return env.world.fighters


# Orders that ask more lift or thrust than the fighter has, from the default start positions
# (10.3 km) level at a start speed: path codes under the bank, roll-rate and wings-level holds
# (before the lift reserve, lost after 11 to 23 s at the world's angle-of-attack limit) and
# climbs beyond the envelope in every path hold (before the low-speed protection, flown until
# the speed had gone). Name: control mode, sub-mode codes, start speed (also the speed ordered),
# c1, c2 (None: the fighter's own heading, for the heading and track holds), seconds.
BEYOND_THE_ENVELOPE = {
    "[0, 2, 0] altitude 11500 m, bank 0": (4, [0, 2, 0], 150, 0.15, 0.0, 40),
    "[2, 2, 0] path pitch +21, bank 0": (4, [2, 2, 0], 150, 21 / 90, 0.0, 40),
    "[0, 1, 0] altitude 11500 m, roll rate 0": (4, [0, 1, 0], 150, 0.15, 0.0, 40),
    "[0, 9, 0] altitude 11500 m, wings level": (4, [0, 9, 0], 150, 0.15, 0.0, 40),
    "[0, 2, 0] altitude 10000 m, bank 60": (4, [0, 2, 0], 150, 0.0, 60 / 180, 40),
    "[1, 2, 0] vertical speed +20, bank 60": (4, [1, 2, 0], 150, 20 / 250, 60 / 180, 40),
    "[0, 2, 0] altitude 11500 m at 300 m/s, bank 60": (4, [0, 2, 0], 300, 0.15, 60 / 180, 40),
    "[4, 2, 0] speed by path pitch, bank 60": (4, [4, 2, 0], 150, (150 - 245) / 155, 60 / 180, 40),
    "mode 1, +90 at 350 m/s": (1, None, 350, 1.0, None, 90),
    "mode 1, +60 at 350 m/s": (1, None, 350, 60 / 90, None, 90),
    "[2, 3, 0] +80 at 250 m/s, track": (4, [2, 3, 0], 250, 80 / 90, None, 90),
    "[1, 0, 0] vertical speed +200 at 150 m/s, heading": (4, [1, 0, 0], 150, 0.8, None, 90),
    "[1, 2, 0] vertical speed +250 at 350 m/s, bank 0": (4, [1, 2, 0], 350, 1.0, 0.0, 90),
}


@pytest.mark.timeout(120)
@pytest.mark.parametrize("name", list(BEYOND_THE_ENVELOPE))
def test_orders_beyond_the_envelope_keep_every_fighter_flying(env, name):
    mode, sub_modes, speed, c1, c2, seconds = BEYOND_THE_ENVELOPE[name]
    fighters = start_round(env, mode, sub_modes, speed)
    commands = []
    for f in fighters:
        u2 = f.fc_data.fPathYawAngle / 180.0 if c2 is None else c2
        commands.append([0, (speed - 90.0) / 310.0, u1_for(c1), u2, 0, 0, 0, 0, 0])
    worst = {"alpha": 0.0, "mach": 9.0}
    for _ in range(int(round(seconds / env.initial_data.step_size))):
        code, _, _ = env.update(commands)
        assert code == -1
        for i, f in enumerate(fighters):
            assert f.combat_data.survive_info, NAMES[i]
            assert f.combat_data.err_time == 0, "%s is beyond the flight limits" % NAMES[i]
            worst["alpha"] = max(worst["alpha"], abs(f.fc_data.fAttackAngle))
            worst["mach"] = min(worst["mach"], f.fc_data.fMachNumber)
    assert worst["alpha"] <= 30.0 and worst["mach"] >= 0.2, worst


# Small orders are flown with small rolls: near zero lift the wanted bank means little, so the
# path holds roll towards it the more gently (below a tenth of a g of wanted acceleration).
# Channel, path pitch and heading offsets from the start (deg), Blue_0's largest roll rate
# allowed over 10 s (deg/s; 16.7 as flown, 26.8 with that threshold taken in m/s^2).
GENTLE_ORDERS = {
    "mode 1, 2.5 deg down, 0.05 deg right": ("mode 1", -2.5, 0.05, 20.0),
}


@pytest.mark.timeout(60)
@pytest.mark.parametrize("name", list(GENTLE_ORDERS))
def test_small_orders_roll_gently(env, name):
    channel, d_pitch, d_heading, most = GENTLE_ORDERS[name]
    mode, sub_modes = CHANNELS[channel]
    fighters = start_round(env, mode, sub_modes)
    commands = []
    for f in fighters:
        o = f.fc_data
        u0, u1, u2 = mode1_inputs(o.fTrueAirSpeed, o.fPathPitchAngle + d_pitch,
                                  o.fPathYawAngle + d_heading)
        commands.append([0, u0, u1, u2, 0, 0, 0, 0, 0])
    largest = 0.0
    for _ in range(int(10 / env.initial_data.step_size)):
        env.update(commands)
        largest = max(largest, abs(fighters[0].fc_data.fRollRate))
    assert largest <= most, "Blue_0 rolled at up to %.1f deg/s" % largest
