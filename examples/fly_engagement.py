"""Flies the native models alone, without the environment front end on top of them.

This is a look under the hood: the fighter pool and the missile adapter driven directly, with no
world, no sensors, no scoring and no records. For a whole match through the environment
(`CombatEnv`, observations, commands, the result table and the ACMI record) run
examples/play_match.py instead.

1. The four fighters of the scenario start from their configured positions through the fighter
   pool (WingBank over the AeroCore flight model) and fly for 60 s at full military power: the
   blue pair rolls into a level 30-degree left turn, the red pair holds its course.
2. A short-range missile is fired from 10 km altitude at a target flying straight and level 5 km
   ahead, through the missile adapter, with the aim point updated every 0.01 s; the host side
   scores the hit at 20 m, as the world does.

    PYTHONPATH=build/python /usr/bin/python3 examples/fly_engagement.py
"""
import math

import numpy as np
from tabulate import tabulate

from skyrook import ScenarioCfg, _native
from skyrook.basic import MsgCodec
from skyrook.utils import GeoFrames as gf


def fly_fighters(seconds=60.0):
    pool = _native.FighterPool.open(ScenarioCfg.fighter_str)
    pool.make_fighter()

    data = ScenarioCfg.InitialData()
    n = data.num_blue + data.num_red
    init, out, err = MsgCodec.MultiInitMsg(), MsgCodec.MultiOutMsg(), MsgCodec.MultiErrorMsg()
    for i in range(n):
        rec = getattr(init, f"initData_{i}")
        lon, lat, alt = gf.ned_to_wgs84(data.NED[i], data.originLatitude, data.originLongitude, 0)
        rec.iMediumRangeAAM, rec.iShortRangeAAM = 2, 4
        rec.fFuelContentKg, rec.fAltitude, rec.fMach, rec.fStep = data.FuelKg[i], alt, data.ma[i], 0.01
        rec.fLongitude, rec.fLatitude, rec.Orientation = lon, lat, data.orientation[i]
    pool.MultiInit(n, init)
    pool.MultiOutput(n, out)

    # Stick-and-throttle mode: pool commands pitch = c1*120+40 (1 + p/20 g), roll = c2*80,
    # rudder = c4*500, throttle = c3*50+50.
    alive = np.ones(10, np.uint8)
    modes = [np.zeros(10, np.int32) for _ in range(4)]
    c1, c2, c3, c4 = (np.zeros(10) for _ in range(4))
    def load(g):
        return ((g - 1) * 20 - 40) / 120
    c1[:n] = load(1.0)
    c3[:n] = 0.6                                  # 80 % throttle: full military power
    c1[:2] = load(1 / math.cos(math.radians(30)))  # blue: the load of a level 30-degree turn
    rows = []
    for tick in range(int(seconds / 0.01) + 1):
        if tick % 1000 == 0:
            for i in range(n):
                s = getattr(out, f"outData_{i}")
                north, east, down = gf.wgs84ToNED(s.fLatitude, s.fLongitude, s.fAltitude)
                rows.append([tick / 100, ("Blue", "Red")[i >= data.num_blue] + f"_{i % 2}",
                             round(north), round(east), round(-down), round(s.fMachNumber, 3),
                             round(s.fRollAngle, 1), round(s.fYawAngle, 1), round(s.fNumberofFuel)])
        c2[:2] = -0.1 if tick < 100 else 0.0      # blue rolls left at 30 deg/s for 1 s
        pool.Update(n, 1, out, err, alive, *modes, c1, c2, c3, c4)
    print(tabulate(rows, headers=["t (s)", "fighter", "north", "east", "alt", "Mach", "roll", "heading", "fuel"]))


def fire_missile():
    shim = _native.MissileLib.open(ScenarioCfg.missile_str)
    missile = shim.create_ptr()
    setup = MsgCodec.MissileInitial()
    setup.step_length, setup.k_pn, setup.missile_mode = 0.01, 3.0, 1
    shim.INITIALIZE(missile, setup)

    speed, target = 250.0, np.array([5000.0, 0.0, -10000.0])
    d, out = MsgCodec.MissileDataIn(), MsgCodec.MissileDataOut()
    d.fighter_LLA = list(gf.ned_to_wgs84([0.0, 0.0, -10000.0]))
    d.fighter_v = [speed, 0.0, 0.0]   # north, up, east
    d.launch_num = 1
    closest = (math.inf, 0.0)
    for tick in range(3000):
        target += np.array([speed * 0.01, 0.0, 0.0])
        d.target_LLA = list(gf.ned_to_wgs84(list(target)))
        out = shim.UPDATE(missile, d, out)
        pos = np.array(gf.wgs84ToNED(out.M_LATITUDE, out.M_LONGITUDE, out.M_ALTITUDE))
        miss = float(np.linalg.norm(pos - target))
        closest = min(closest, (miss, out.TIME_FIRE))
        if miss <= ScenarioCfg.InitialData().missile_dis and d.hit_label == 0:
            d.hit_label = 1
        if out.M_STATE in (2.0, 4.0):
            break
    outcome = {2.0: "hit", 4.0: "lost"}.get(out.M_STATE, "in flight")
    print(f"\nshort-range missile: {outcome} after {out.TIME_FIRE:.2f} s, closest approach "
          f"{closest[0]:.1f} m at {closest[1]:.2f} s, Mach {out.M_MA:.2f} at the end")


if __name__ == "__main__":
    fly_fighters()
    fire_missile()
