"""FighterData: the five observation dictionaries built from a hand-placed world."""
import math

import numpy as np
import pytest

from skyrook import RunState, combat_arena
from skyrook.basic import BattleSpace
from skyrook.basic.MsgCodec import FighterData
from skyrook.ScenarioCfg import InitialData
from skyrook.utils import GeoFrames

SELF_KEYS = [
    "step", "fighter_side", "control_mode", "left_bullet", "left_missile_close",
    "left_missile_mid", "left_bloods", "Longitude", "Latitude", "Altitude", "NorthVelocity",
    "EastVelocity", "VerticalVelocity", "NorthAcceleration", "EastAcceleration",
    "VerticalAcceleration", "RollAngle", "PitchAngle", "YawAngle", "PathPitchAngle",
    "PathYawAngle", "AttackAngle", "SideslipAngle", "RollRate", "PitchRate", "YawRate",
    "NormalLoad", "LateralLoad", "LongitudeinalLoad", "NormalVelocity", "LateralVelocity",
    "LongitudianlVelocity", "TrueAirSpeed", "IndicatedAirSpeed", "GroundSpeed", "MachNumber",
    "NumberofFuel", "Thrust", "MissileClose1State", "MissileClose2State", "MissileClose3State",
    "MissileClose4State", "MissileMid1State", "MissileMid2State", "MissileMid3State",
    "MissileMid4State",
]
RADAR_KEYS = ["friend_is_catch", "friend_EleAngle", "friend_AziAngle", "friend_Distance",
              "friend_NorthVelocity", "friend_EastVelocity", "friend_VerticalVelocity"] + [
    "%s_%s" % (t, k) for t in ("target1", "target2")
    for k in ("is_catch", "Index", "EleAngle", "AziAngle", "Distance", "NorthVelocity",
              "EastVelocity", "VerticalVelocity")]
AWACS_KEYS = ["friend_Longitude", "friend_Latitude", "friend_Altitude", "friend_Survive"] + [
    "%s_%s" % (t, k) for t in ("target1", "target2")
    for k in ("Index", "Longitude", "Latitude", "Altitude", "Survive")]
ALERT_KEYS = ["emergency_num", "emergency_EleAngle", "emergency_AziAngle",
              "emergency_missile_num_close", "emergency_missile_EleAngle_close",
              "emergency_missile_AziAngle_close", "emergency_missile_num_mid",
              "emergency_missile_EleAngle_mid", "emergency_missile_AziAngle_mid"]
CLOSE_KEYS = ["friend_is_visible", "friend_EleAngle", "friend_AziAngle", "friend_Distance"] + [
    "%s_%s" % (t, k) for t in ("target1", "target2")
    for k in ("is_visible", "Index", "EleAngle", "AziAngle", "Distance")]
DICTS = [("self_data_dict", SELF_KEYS), ("radar_data_dict", RADAR_KEYS),
         ("AWACS_data_dict", AWACS_KEYS), ("alert_data_dict", ALERT_KEYS),
         ("close_data_dict", CLOSE_KEYS)]
PAIRING = {0: (0, 1, 2, 3), 1: (0, 0, 2, 3), 2: (1, 3, 0, 1), 3: (1, 2, 0, 1)}


class Env:
    """An environment stand-in: the builders read only `step` and `world`."""

    def __init__(self, fully_combat=False, control_mode=(0, 1, 2, 4)):
        self.initial_data = InitialData()
        self.initial_data.control_mode = list(control_mode)
        self.initial_data.fully_combat = fully_combat
        self.world = BattleSpace.World(self.initial_data)
        self.step = 5


def place(fighter, ned, yaw=0.0, pitch=0.0, roll=0.0):
    lon, lat, alt = GeoFrames.ned_to_wgs84(list(ned))
    fc = fighter.fc_data
    fc.fLongitude, fc.fLatitude, fc.fAltitude = lon, lat, alt
    fc.fYawAngle, fc.fPitchAngle, fc.fRollAngle = yaw, pitch, roll


@pytest.fixture
def env():
    e = Env()
    # Far apart (no contacts) unless a test places them.
    for i, f in enumerate(e.world.fighters):
        place(f, (0.0, 100000.0 * i, -5000.0))
    return e


def test_fighter_data_is_a_run_state_data():
    fd = FighterData()
    assert isinstance(fd, RunState.Data) and FighterData.__mro__[1] is RunState.Data
    for name, _ in DICTS:
        assert getattr(fd, name) == {}
    other = FighterData()
    assert other.self_data_dict is not fd.self_data_dict
    with pytest.raises(TypeError):
        FighterData(1)
    assert FighterData.solve_data.__doc__ == "这个函数的功能是把服务端要发送给客户端的数据装填进simdata中"


@pytest.mark.parametrize("num", [0, 1, 2, 3])
def test_key_order_and_counts(env, num):
    fd = FighterData()
    fd.solve_data(env, num)
    for name, keys in DICTS:
        assert list(getattr(fd, name)) == keys, name
    assert [len(getattr(fd, n)) for n, _ in DICTS] == [46, 23, 14, 9, 14]
    # A second build with nothing changed: same values, same order.
    before = [dict(getattr(fd, n)) for n, _ in DICTS]
    fd.solve_data(env=env, num=num)
    assert [dict(getattr(fd, n)) for n, _ in DICTS] == before
    for name, keys in DICTS:
        assert list(getattr(fd, name)) == keys


@pytest.mark.parametrize("num", [0, 1, 2, 3])
def test_pairing_picks_friend_and_targets(env, num):
    side, friend, t1, t2 = PAIRING[num]
    fs = env.world.fighters
    place(fs[num], (0.0, 0.0, -5000.0))
    # Each other aircraft straight ahead at its own distance: the distance names it.
    for i in range(4):
        if i != num:
            place(fs[i], (1000.0 * (i + 1), 0.0, -5000.0))
    fd = FighterData()
    fd.solve_data(env, num)
    assert fd.self_data_dict["fighter_side"] == side
    r, c = fd.radar_data_dict, fd.close_data_dict
    for prefix, who in (("friend", friend), ("target1", t1), ("target2", t2)):
        assert r[prefix + "_Distance"] == pytest.approx(1000.0 * (who + 1), abs=1e-3)
        assert c[prefix + "_Distance"] == pytest.approx(1000.0 * (who + 1), abs=1e-3)
    assert (r["target1_Index"], r["target2_Index"]) == (0, 1)
    assert (c["target1_Index"], c["target2_Index"]) == (0, 1)


def test_self_data_values_and_types(env):
    f = env.world.fighters[2]
    f.combat_data.bloods = 1.5
    f.missiles_close[1].state = 1.0
    f.fc_data.fThrust = 12345.5
    f.fc_data.fNumberofFuel = 2000.25
    fd = FighterData()
    fd.solve_data(env, 2)
    d = fd.self_data_dict
    assert d["step"] == 5 and d["fighter_side"] == 1 and d["control_mode"] == 2
    assert d["left_bullet"] == 20 and type(d["left_bullet"]) is int
    assert d["left_bloods"] == 1.5 and type(d["left_bloods"]) is float
    assert (d["left_missile_close"], d["left_missile_mid"]) == (4, 0)
    assert d["Thrust"] == 12345.5 and d["NumberofFuel"] == 2000.25
    assert d["Longitude"] == f.fc_data.fLongitude
    for k in SELF_KEYS[7:38]:
        assert type(d[k]) is float, k
    # WVR racks: four short-range (slot 2 launched), no medium-range.
    states = [d["MissileClose%dState" % i] for i in range(1, 5)]
    assert states == [0, 1.0, 0, 0] and type(states[1]) is float and type(states[0]) is int
    assert [d["MissileMid%dState" % i] for i in range(1, 5)] == [4, 4, 4, 4]
    # The configured code itself, whatever sequence the configuration holds.
    env.initial_data.control_mode = (3, 3, 4.0, 3)
    fd.solve_data(env, 2)
    assert d["control_mode"] == 4.0 and type(d["control_mode"]) is float


def test_step_value_is_stored_as_read(env, tmp_path, monkeypatch):
    fd = FighterData()
    env.step = 2.5
    fd.solve_data(env, 0)
    assert fd.self_data_dict["step"] == 2.5
    monkeypatch.chdir(tmp_path)  # the environment's record directory
    real = combat_arena.CombatEnv()
    real.step = 17
    fd.solve_data(real, 1)
    assert fd.self_data_dict["step"] == 17 and type(fd.self_data_dict["step"]) is int


GEOMETRY = [  # target NED, observer (yaw, pitch, roll), expected (ele, azi, dis)
    ((0, 1000, 0), (0, 0, 0), (0, 90, 1000)),
    ((1000, 0, -1000), (0, 0, 0), (45, 0, 1000 * math.sqrt(2))),
    ((0, -1000, 0), (0, 0, 0), (0, -90, 1000)),
    ((1000, 0, 0), (0, 30, 0), (-30, 0, 1000)),
    ((0, 1000, 0), (0, 0, 90), (90, None, 1000)),
]


@pytest.mark.parametrize("target,att,expect", GEOMETRY)
def test_contact_geometry(env, target, att, expect):
    fs = env.world.fighters
    place(fs[0], (0, 0, 0), *att)
    place(fs[1], target)
    res = FighterData._solve_ele_azi_dis(fs[0], fs[1])
    assert isinstance(res, tuple) and all(type(v) is np.float64 for v in res)
    ele, azi, dis = res
    assert ele == pytest.approx(expect[0], abs=1e-6)
    if expect[1] is not None:
        assert azi == pytest.approx(expect[1], abs=1e-6)
    assert dis == pytest.approx(expect[2], abs=1e-6)
    # Called through a record, as the builders do.
    assert FighterData()._solve_ele_azi_dis(fs[0], fs[1]) == res


def test_contact_geometry_agrees_with_the_geodesy_functions(env):
    fs = env.world.fighters
    place(fs[0], (300, -200, -4000), 33.0, 4.0, -12.0)
    place(fs[1], (4200, 900, -4700))
    fc0, fc1 = fs[0].fc_data, fs[1].fc_data
    t = np.array(GeoFrames.wgs84ToNED(fc1.fLatitude, fc1.fLongitude, fc1.fAltitude))
    o = np.array(GeoFrames.wgs84ToNED(fc0.fLatitude, fc0.fLongitude, fc0.fAltitude))
    delta = t - o
    body = GeoFrames.ned_to_body_RVK(delta, fc0.fYawAngle, fc0.fPitchAngle, fc0.fRollAngle)
    ele = np.rad2deg(-np.arctan2(body[2], np.linalg.norm(body[:2])))
    azi = np.rad2deg(np.arctan2(body[1], body[0]))
    got = FighterData._solve_ele_azi_dis(fs[0], fs[1])
    assert got == pytest.approx((ele, azi, np.linalg.norm(delta)), rel=1e-12, abs=1e-9)


def test_radar_and_visual_limits(env):
    fs = env.world.fighters
    # Observer 0 heading north; friend 1 behind within visual range; target1 (2) ahead inside
    # the beam at 30 km; target2 (3) 3 km away, 40 degrees off the nose (beam half-width 30).
    place(fs[0], (0, 0, -5000))
    place(fs[1], (-3000, 0, -5000))
    place(fs[2], (30000, 0, -5000))
    place(fs[3], (3000 * math.cos(math.radians(40)), 3000 * math.sin(math.radians(40)), -5000))
    fs[2].fc_data.fNorthVelocity = -250.5
    fd = FighterData()
    fd.solve_data(env, 0)
    r, c = fd.radar_data_dict, fd.close_data_dict
    assert [r[k] for k in RADAR_KEYS[:7]] == [0] * 7
    assert all(type(r[k]) is int for k in RADAR_KEYS[:7])
    assert r["target1_is_catch"] == 1 and r["target1_NorthVelocity"] == -250.5
    assert type(r["target1_Distance"]) is float
    assert [r[k] for k in RADAR_KEYS[15:]] == [0] * 8
    assert c["friend_is_visible"] == 1 and abs(c["friend_AziAngle"]) == pytest.approx(180)
    assert c["target1_is_visible"] == 0 and c["target1_Distance"] == 0
    assert type(c["target1_Distance"]) is int
    assert c["target2_is_visible"] == 1 and c["target2_Index"] == 1
    assert c["target2_AziAngle"] == pytest.approx(40, abs=1e-4)


def test_class_level_limits_are_read_at_every_build(env):
    fs = env.world.fighters
    place(fs[0], (0, 0, -5000))
    place(fs[2], (30000, 0, -5000))
    fd = FighterData()
    saved = InitialData.radar_range
    try:
        InitialData.radar_range = 20000
        fd.solve_data(env, 0)
        assert fd.radar_data_dict["target1_is_catch"] == 0
        InitialData.radar_range = 30000.5
        fd.solve_data(env, 0)
        assert fd.radar_data_dict["target1_is_catch"] == 1
        # The instance's own copy does not matter to the observation.
        env.initial_data.radar_range = 1
        fd.solve_data(env, 0)
        assert fd.radar_data_dict["target1_is_catch"] == 1
    finally:
        InitialData.radar_range = saved


def test_limits_come_from_the_class_itself_not_a_subclass(env):
    fs = env.world.fighters
    place(fs[0], (0, 0, -5000))
    place(fs[2], (30000, 0, -5000))
    fd = FighterData()
    fd.solve_data(env, 0)
    assert fd.radar_data_dict["target1_is_catch"] == 1

    class ShortSight(InitialData):
        radar_range = 1000
        visibility_range = 1

    place(fs[1], (50, 0, -5000))
    BattleSpace.World(ShortSight())      # another world, configured from a subclass
    fd.solve_data(env, 0)
    assert fd.radar_data_dict["target1_is_catch"] == 1
    assert fd.close_data_dict["friend_is_visible"] == 1


def test_awacs_picture(env):
    radar = env.world.fighters[0].radar
    p1, p2, p3 = [161.5, 25.5, 9000.5], [162.5, 26.5, 8000.5], [163.5, 27.5, 7000.5]
    fd = FighterData()
    radar.AWACS_index, radar.AWACS_LLA = [1, 2, 3], [p1, p2, p3]
    fd.solve_data(env, 0)
    a = fd.AWACS_data_dict
    assert list(a.values()) == [*p1, 1, 0, *p2, 1, 1, *p3, 1]
    radar.AWACS_index, radar.AWACS_LLA = [1, 2], [p1, p2]   # target2 dead at the refresh
    fd.solve_data(env, 0)
    assert list(a.values()) == [*p1, 1, 0, *p2, 1, 0, 0, 0, 0, 0]
    assert all(type(a[k]) is int for k in AWACS_KEYS[9:])
    radar.AWACS_index, radar.AWACS_LLA = [], []
    fd.solve_data(env, 0)
    assert list(a.values()) == [0] * 14 and all(type(v) is int for v in a.values())
    # A malformed picture (3 listed without a position): KeyError, earlier keys updated.
    radar.AWACS_index, radar.AWACS_LLA = [1, 1, 3], [p2, p1]
    with pytest.raises(KeyError):
        fd.solve_data(env, 0)
    assert a["friend_Longitude"] == p1[0] and a["target2_Index"] == 1
    assert a["target2_Longitude"] == 0


def test_warnings_are_the_observations_own_copies(env):
    radar = env.world.fighters[1].radar
    radar.alert_radar, radar.alert_radar_pitch, radar.alert_radar_yaw = 2, [1.5, -2.5], [10.0, 20.0]
    radar.alert_mid_missile, radar.alert_mid_pitch, radar.alert_mid_yaw = 1, [3.0], [-4.0]
    fd = FighterData()
    fd.solve_data(env, 1)
    a = fd.alert_data_dict
    assert list(a.values()) == [2, [1.5, -2.5], [10.0, 20.0], 0, [], [], 1, [3.0], [-4.0]]
    kept = dict(a)
    kept_pitch = a["emergency_EleAngle"]
    radar.alert_radar, radar.alert_radar_pitch, radar.alert_radar_yaw = 1, [7.0], [8.0]
    assert a["emergency_EleAngle"] == [1.5, -2.5]        # the radar's refresh does not reach it
    fd.solve_data(env, 1)
    assert a["emergency_num"] == 1 and a["emergency_EleAngle"] == [7.0]
    assert kept_pitch == [1.5, -2.5] and kept["emergency_num"] == 2
    assert kept["emergency_AziAngle"] == [10.0, 20.0]
    for num_key, lists in ((0, (1, 2)), (3, (4, 5)), (6, (7, 8))):
        for li in lists:
            assert len(a[ALERT_KEYS[li]]) == a[ALERT_KEYS[num_key]]


def test_kept_values_do_not_change_under_a_rebuild(env):
    fd = FighterData()
    fd.solve_data(env, 0)
    lon = fd.self_data_dict["Longitude"]
    snapshot = dict(fd.self_data_dict)
    env.world.fighters[0].fc_data.fLongitude = 150.25
    env.step = 6
    fd.solve_data(env, 0)
    assert fd.self_data_dict["Longitude"] == 150.25
    assert lon != 150.25 and snapshot["Longitude"] == lon and snapshot["step"] == 5


def test_fully_combat_fills_the_same_keys():
    env = Env(fully_combat=True)
    fs = env.world.fighters
    with pytest.raises(AttributeError):
        fs[0].radar
    place(fs[0], (0, 0, -5000))
    place(fs[1], (1000, 0, -5000))
    place(fs[2], (3000, 0, -5000))
    place(fs[3], (0, 90000, -5000))
    fd = FighterData()
    fd.solve_data(env, 0)
    for name, keys in DICTS:
        assert list(getattr(fd, name)) == keys
    assert list(fd.AWACS_data_dict.values()) == [0] * 14
    assert list(fd.alert_data_dict.values()) == [0, [], [], 0, [], [], 0, [], []]
    assert fd.radar_data_dict["target1_is_catch"] == 1 and fd.close_data_dict["friend_is_visible"] == 1


def test_bad_numbers_and_environments(env):
    fd = FighterData()
    fd.solve_data(env, 0)
    before = dict(fd.self_data_dict)
    for bad in (4, 100, -5):
        with pytest.raises(IndexError):
            fd.solve_data(env, bad)
        assert fd.self_data_dict == before      # failed before the first key
    with pytest.raises(TypeError):
        fd.solve_data(env, 1.0)
    with pytest.raises(TypeError):
        fd.solve_data(env, "0")
    fd.solve_data(env, -1)                     # list indexing: the last fighter
    assert fd.self_data_dict["Longitude"] == env.world.fighters[3].fc_data.fLongitude

    class NoWorld:
        step = 1
    with pytest.raises(AttributeError):
        fd.solve_data(NoWorld(), 0)

    class WrongWorld:
        step, world = 1, object()
    with pytest.raises(TypeError):
        fd.solve_data(WrongWorld(), 0)


def test_short_control_mode_list_keeps_the_keys_written(env):
    fd = FighterData()
    fd.solve_data(env, 3)
    env.initial_data.control_mode = [0]
    env.step = 9
    with pytest.raises(IndexError):
        fd.solve_data(env, 3)
    d = fd.self_data_dict
    assert (d["step"], d["fighter_side"], d["control_mode"]) == (9, 1, 4)   # old value kept
    assert list(d) == SELF_KEYS


def test_fighter_count_above_capacity_is_refused():
    # Refused as side counts (a side has exactly two fighters), before the world is built.
    class Crowded(InitialData):
        num_blue, num_red = 6, 5

    with pytest.raises(ValueError, match="^num_blue = 6: a side has exactly 2 fighters"):
        BattleSpace.World(Crowded())


def test_builders_are_looked_up_when_called(env):
    calls = []

    class Traced(FighterData):
        def _radar_data(self, env, num):
            calls.append(("radar", num))
            super()._radar_data(env, num)

    t = Traced()
    t.solve_data(env, 2)
    assert calls == [("radar", 2)] and len(t.radar_data_dict) == 23
    fd = FighterData()
    fd._close_data = lambda env, num: calls.append(("close", num))
    fd.solve_data(env, 1)
    assert calls[-1] == ("close", 1) and fd.close_data_dict == {}
    assert len(fd.alert_data_dict) == 9

    # Only the own-state builder reads env.step: with it replaced, an environment without a
    # step count still gets the other four dictionaries.
    class NoStep:
        world = env.world
    fd = FighterData()
    fd._self_data = lambda env, num: calls.append(("self", num))
    fd.solve_data(NoStep(), 0)
    assert calls[-1] == ("self", 0) and fd.self_data_dict == {}
    assert [len(getattr(fd, n)) for n, _ in DICTS[1:]] == [23, 14, 9, 14]


def test_dictionaries_from_the_base_class_keep_their_keys(env):
    fd = FighterData()
    fd.self_data_dict = {"extra": 1, "Longitude": -1}
    fd.solve_data(env, 0)
    keys = list(fd.self_data_dict)
    assert keys[:2] == ["extra", "Longitude"] and len(keys) == 47
    assert fd.self_data_dict["Longitude"] == env.world.fighters[0].fc_data.fLongitude


def test_missile_state():
    ms = FighterData._missile_state
    marker = object()
    assert ms(0, [marker]) is marker
    assert ms(num=3, missile_state=[0, 1]) == 4
    assert FighterData()._missile_state(1, [0.0, 2.0]) == 2.0
    with pytest.raises(TypeError):
        ms(0, None)


def test_nested_build_from_a_finaliser(env):
    # A value replaced in a dictionary may run Python code that builds another observation.
    other = FighterData()

    class Finaliser:
        def __del__(self):
            other.solve_data(env, 2)

    fd = FighterData()
    fd.solve_data(env, 0)
    expected = dict(fd.self_data_dict)
    fd.self_data_dict["Latitude"] = Finaliser()
    fd.solve_data(env, 0)
    assert fd.self_data_dict == expected
    assert other.self_data_dict["fighter_side"] == 1 and len(other.close_data_dict) == 14


@pytest.mark.parametrize("how", ["del", "clear"])
def test_finaliser_that_takes_a_warning_list_away(env, how):
    # Releasing an item the run script put into a warning list runs its finaliser, which may
    # remove or empty that very list and allocate floats of its own: the rebuild must neither
    # touch the released list nor write into the script's new floats.
    radar = env.world.fighters[0].radar
    radar.alert_radar, radar.alert_radar_pitch, radar.alert_radar_yaw = 3, [1.0, 2.0, 3.0], [4.0, 5.0, 6.0]
    fd = FighterData()
    fd.solve_data(env, 0)
    kept = []

    class Finaliser:
        def __del__(self):
            if how == "del":
                del fd.alert_data_dict["emergency_EleAngle"]
            else:
                fd.alert_data_dict["emergency_EleAngle"].clear()
            kept.extend(float(i) + 0.5 for i in range(8))

    fd.alert_data_dict["emergency_EleAngle"][0] = Finaliser()
    radar.alert_radar_pitch = [-7.0, -8.0, -9.0]
    fd.solve_data(env, 0)
    assert kept == [float(i) + 0.5 for i in range(8)]
    a = fd.alert_data_dict
    # The finaliser ran once the new list was in place, and acted on that one.
    assert a.get("emergency_EleAngle", "gone") == ("gone" if how == "del" else [])
    assert a["emergency_num"] == 3 and a["emergency_AziAngle"] == [4.0, 5.0, 6.0]
    assert a["emergency_missile_num_mid"] == 0 and len(a) == (8 if how == "del" else 9)


@pytest.mark.parametrize("limit,item,key", [
    ("radar_range", 2, "friend_is_catch"),
    ("radar_vertical_beam_width", 0, "friend_is_catch"),
    ("radar_horizontal_beam_width", 1, "friend_is_catch"),
    ("visibility_range", 2, "friend_is_visible"),
])
def test_limits_are_inclusive(env, limit, item, key):
    fs = env.world.fighters
    place(fs[0], (0, 0, -5000), 10.0, 5.0, 3.0)
    place(fs[1], (3000, 1500, -5800))
    contact = FighterData._solve_ele_azi_dis(fs[0], fs[1])
    assert contact[0] > 0 and contact[1] > 0
    saved = {n: getattr(InitialData, n) for n in
             ("radar_range", "radar_vertical_beam_width", "radar_horizontal_beam_width",
              "visibility_range")}
    fd = FighterData()
    try:
        InitialData.radar_range, InitialData.visibility_range = 100000, 100000
        InitialData.radar_vertical_beam_width = InitialData.radar_horizontal_beam_width = 89
        for value, seen in ((float(contact[item]), 1), (float(np.nextafter(contact[item], 0)), 0)):
            setattr(InitialData, limit, value)
            fd.solve_data(env, 0)
            d = fd.radar_data_dict if "catch" in key else fd.close_data_dict
            assert d[key] == seen, (limit, value)
    finally:
        for n, v in saved.items():
            setattr(InitialData, n, v)


def test_close_missile_warnings_fill_their_own_keys(env):
    radar = env.world.fighters[2].radar
    radar.alert_close_missile, radar.alert_close_pitch, radar.alert_close_yaw = 2, [1.25, -2.5], [30.0, -40.5]
    fd = FighterData()
    fd.solve_data(env, 2)
    a = fd.alert_data_dict
    assert a["emergency_missile_num_close"] == 2
    assert a["emergency_missile_EleAngle_close"] == [1.25, -2.5]
    assert a["emergency_missile_AziAngle_close"] == [30.0, -40.5]
    assert (a["emergency_num"], a["emergency_EleAngle"], a["emergency_AziAngle"]) == (0, [], [])
    assert (a["emergency_missile_num_mid"], a["emergency_missile_EleAngle_mid"],
            a["emergency_missile_AziAngle_mid"]) == (0, [], [])


def test_contact_cache_tells_altitude_alone_apart(env):
    fs = env.world.fighters
    place(fs[0], (0, 0, -5000))
    o, f = fs[0].fc_data, fs[1].fc_data
    f.fLatitude, f.fLongitude, f.fAltitude = o.fLatitude, o.fLongitude, 6000.0
    fd = FighterData()
    fd.solve_data(env, 0)
    c = fd.close_data_dict
    assert c["friend_Distance"] == pytest.approx(1000, abs=1e-6)   # straight above
    assert c["friend_EleAngle"] == pytest.approx(90, abs=1e-6)
    f.fAltitude = 7000.0
    fd.solve_data(env, 0)
    assert c["friend_is_visible"] == 1 and c["friend_Distance"] == pytest.approx(2000, abs=1e-6)
    f.fAltitude = 11000.0                                         # beyond visual range now
    fd.solve_data(env, 0)
    assert c["friend_is_visible"] == 0


def test_contact_cache_tells_roll_alone_apart(env):
    fs = env.world.fighters
    place(fs[0], (0, 0, -5000))
    place(fs[1], (0, 1000, -5000))
    fd = FighterData()
    fd.solve_data(env, 0)
    c = fd.close_data_dict
    assert (c["friend_EleAngle"], c["friend_AziAngle"]) == pytest.approx((0, 90), abs=1e-6)
    fs[0].fc_data.fRollAngle = 90.0
    fd.solve_data(env, 0)
    assert c["friend_EleAngle"] == pytest.approx(90, abs=1e-6)
    fs[0].fc_data.fRollAngle = -90.0
    fd.solve_data(env, 0)
    assert c["friend_EleAngle"] == pytest.approx(-90, abs=1e-6)


def test_two_aircraft_at_one_position_see_each_other_on_the_nose(env):
    """Fighter 1 at fighter 0's very position, fighter 0 at its first-course starting attitude:
    azimuth +0.0 (not 180) and distance 0 in the visual group and in the agent link's text."""
    from skyrook.utils.AgentGate import AgentGate
    start = BattleSpace.World(env.initial_data)
    start.reset()
    s = start.fighters[0].fc_data
    fs = env.world.fighters
    place(fs[0], (0, 0, -5000), s.fYawAngle, s.fPitchAngle, s.fRollAngle)
    o, f = fs[0].fc_data, fs[1].fc_data
    f.fLatitude, f.fLongitude, f.fAltitude = o.fLatitude, o.fLongitude, o.fAltitude
    fd = FighterData()
    fd.solve_data(env, 0)
    c = fd.close_data_dict
    assert c["friend_is_visible"] == 1 and c["friend_Distance"] == 0.0
    assert c["friend_AziAngle"] == 0.0 and math.copysign(1, c["friend_AziAngle"]) == 1
    assert c["friend_EleAngle"] == 0.0
    sd = FighterData()
    AgentGate._server_to_client(None, sd, env, 0)
    t = sd.close_data_dict
    assert (t["friend_AziAngle"], t["friend_Distance"]) == ("0.0", "0.0")
