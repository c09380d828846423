"""Plays one whole match with the default configuration and a simple scripted pilot.

Every fighter flies the same rules on its own observation record:
- 1 g level flight at military power (u = [0.8, 1/9, 0, 0] in stick-and-throttle mode);
- once target1 (its first enemy) shows in the AWACS picture, it banks toward that position and
  pulls the load of a level turn, holding the target's altitude;
- gun when target1 is seen ahead within 1000 m; the short-range missile trigger when its radar
  holds target1 (and the medium-range one beyond 10 km, in the BVR course).

The match runs until the environment reports a termination code, then the score board prints
the result table and the script prints where the round's ACMI record is (open it in Tacview).

    PYTHONPATH=build/python /usr/bin/python3 examples/play_match.py
"""
import math
import os
import sys
import time

from skyrook.combat_arena import CombatEnv
from skyrook.utils import GeoFrames as gf

CODES = {0: "time limit", 1: "blue destroyed", 2: "red destroyed", 3: "all destroyed",
         4: "area held"}


def clamp(x, lo, hi):
    return max(lo, min(hi, x))


def pitch_input(g):
    """The stick input u1 that commands a load factor of g (stick-and-throttle mode)."""
    c1 = ((g - 1) * 20 - 40) / 120
    x = 6 * c1 + 3
    return x / 9 if x >= 0 else x / 3


def pilot(obs):
    """One command vector from one fighter's observation record."""
    s, awacs = obs.self_data_dict, obs.AWACS_data_dict
    radar, close = obs.radar_data_dict, obs.close_data_dict
    u = [0.8, 1 / 9, 0.0, 0.0]
    if awacs["target1_Survive"] == 1:
        own = gf.wgs84ToNED(s["Latitude"], s["Longitude"], s["Altitude"])
        tgt = gf.wgs84ToNED(awacs["target1_Latitude"], awacs["target1_Longitude"],
                            awacs["target1_Altitude"])
        bearing = math.degrees(math.atan2(tgt[1] - own[1], tgt[0] - own[0]))
        error = (bearing - s["YawAngle"] + 180) % 360 - 180
        bank = clamp(1.5 * error, -60, 60)
        roll_rate = clamp(3 * (bank - s["RollAngle"]), -300, 300)
        climb = clamp(0.1 * (clamp(awacs["target1_Altitude"], 2000, 12000) - s["Altitude"]),
                      -40, 40)
        g = (1 + 0.05 * (climb + s["VerticalVelocity"])) / math.cos(math.radians(s["RollAngle"]))
        u = [0.8, pitch_input(clamp(g, 0, 6)), roll_rate / 300, 0.0]
    ahead = (close["target1_is_visible"] == 1 and close["target1_Distance"] <= 1000
             and abs(close["target1_AziAngle"]) < 5 and abs(close["target1_EleAngle"]) < 5)
    caught = radar["target1_is_catch"] == 1
    far = caught and radar["target1_Distance"] > 10000
    return [0, *u, 0, int(ahead), int(caught and not far), int(far)]


def main():
    env = CombatEnv()
    print("course %s, step %.2f s, round limit %d s" % (
        ("WVR", "BVR")[env.score_board.game_set.course.missile_mid > 0],
        env.initial_data.step_size, env.max_len // 100), flush=True)
    obs = env.reset()
    started = time.perf_counter()
    code = -1
    while code == -1:
        code, step, obs = env.update([pilot(o) for o in obs])
        if step % 600 == 0:
            alive = ["%s %s" % (n, "up" if f.combat_data.survive_info else "down")
                     for n, f in zip(("Blue_0", "Blue_1", "Red_0", "Red_1"), env.world.fighters)]
            print("t = %4d s  %s" % (env.time_count // 100, ", ".join(alive)), flush=True)
    wall = time.perf_counter() - started
    print("round over at t = %.1f s, code %d (%s), %d steps in %.1f s" % (
        env.time_count / 100, code, CODES[code], step, wall), flush=True)
    env.score_board.score_cal(code)
    record = os.path.join(env.trace_book.file_dir, "trained_epoch_%d.txt" % env.epoch)
    print("ACMI record:", os.path.abspath(record), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
