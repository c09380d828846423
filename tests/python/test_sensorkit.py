"""skyrook.basic.SensorKit from Python: the module, the constructors, the live list views, the
searches over any sequence of fighters, and the errors that bad input from a run script gets."""
import copy
import math
import os
import subprocess
import sys

import numpy as np
import pytest

from skyrook.basic import ActorKit, SensorKit
from skyrook.ScenarioCfg import InitialData
from skyrook.utils import GeoFrames


def place(fighter, north, east, down=-10000.0, yaw=0.0, pitch=0.0, roll=0.0):
    lon, lat, alt = GeoFrames.ned_to_wgs84([north, east, down])
    o = fighter.fc_data
    o.fLongitude, o.fLatitude, o.fAltitude = lon, lat, alt
    o.fYawAngle, o.fPitchAngle, o.fRollAngle = yaw, pitch, roll


def put_missile(missile, north, east, state, down=-10000.0):
    lon, lat, alt = GeoFrames.ned_to_wgs84([north, east, down])
    out = missile.dataout
    out.M_LONGITUDE, out.M_LATITUDE, out.M_ALTITUDE = lon, lat, alt
    missile.state = state


@pytest.fixture
def data():
    return InitialData()


@pytest.fixture
def fighters(data):
    """Blue 0 and 1, red 2 and 3; 0 at the origin heading north, the enemies 1 and 2 km ahead,
    the team-mate 300 km away."""
    fs = [ActorKit.FighterAgent(i, data) for i in range(4)]
    for i, f in enumerate(fs):
        f.side = 0 if i < 2 else 1
    place(fs[0], 0, 0)
    place(fs[1], 0, 300000)
    place(fs[2], 1000, 0)
    place(fs[3], 2000, 0)
    return fs


# ---- the module ----------------------------------------------------------------------------

def test_module_globals():
    names = {k for k in vars(SensorKit) if not k.startswith("__")}
    assert names == {"Radar", "Seeker", "np", "math", "wgs84ToNED", "ned_to_body_RVK",
                     "euler2vector", "angle_2vec", "ned_to_wgs84"}
    assert SensorKit.np is np and SensorKit.math is math
    for n in ("wgs84ToNED", "ned_to_body_RVK", "euler2vector", "angle_2vec", "ned_to_wgs84"):
        assert getattr(SensorKit, n) is getattr(GeoFrames, n)


def test_sensorkit_does_not_import_actorkit():
    import skyrook
    package_root = os.path.dirname(os.path.dirname(os.path.abspath(skyrook.__file__)))
    code = ("import sys; import skyrook.basic.SensorKit; "
            "print('skyrook.basic.ActorKit' in sys.modules)")
    env = dict(os.environ, PYTHONPATH=package_root)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=env, check=True).stdout
    assert out.strip() == "False"


# ---- constructors ----------------------------------------------------------------------------

def test_radar_copies_its_settings_once(data):
    r = SensorKit.Radar(data)
    assert SensorKit.Radar(data_initial=data).radar_range == r.radar_range
    got = (r.radar_range, r.radar_vertical_beam_width, r.radar_horizontal_beam_width,
           r.visibility_range, r.alert_range_missile_close, r.alert_range_missile_mid)
    assert got == (data.radar_range, data.radar_vertical_beam_width,
                   data.radar_horizontal_beam_width, 5000, 10000, 20000)
    data.alert_range_missile_close = 55
    data.alert_range_missile_mid = 66.5
    assert (r.alert_range_missile_close, r.alert_range_missile_mid) == (10000, 20000)
    fresh = SensorKit.Radar(data)
    assert (fresh.alert_range_missile_close, fresh.alert_range_missile_mid) == (55, 66.5)
    counts = (r.alert_radar, r.alert_close_missile, r.alert_mid_missile)
    assert counts == (0, 0, 0) and all(type(c) is int for c in counts)


@pytest.mark.parametrize("mode, expected", [
    (1, (10000, 60, 60)),
    (2, (20000, 60, 60)),
    (1.0, (10000, 60, 60)),  # the constructor compares with ==
    (True, (10000, 60, 60)),
])
def test_seeker_settings_by_mode(data, mode, expected):
    for k in (SensorKit.Seeker(data, mode), SensorKit.Seeker(data_initial=data, mode=mode)):
        assert k.guide_mode == 0
        assert (k.seeker_range, k.seeker_vertical_beam_width,
                k.seeker_horizontal_beam_width) == expected
        assert k.target_list == [] and k.target_distance_list == []


@pytest.mark.parametrize("mode", [0, 3, "1", None])
def test_seeker_without_settings(data, mode):
    k = SensorKit.Seeker(data, mode)
    for name in ("seeker_range", "seeker_vertical_beam_width", "seeker_horizontal_beam_width"):
        with pytest.raises(AttributeError, match=f"'Seeker' object has no attribute '{name}'"):
            getattr(k, name)
    assert k.target_list == []


# ---- the list views --------------------------------------------------------------------------

def test_views_behave_as_lists(data):
    r = SensorKit.Radar(data)
    v = r.radar_list
    assert repr(v) == str(v) == "[]" and len(v) == 0 and not v
    v.append(2)
    v.append(3)
    cases = [
        (repr(v), "[2, 3]"), (str(v), "[2, 3]"), (len(v), 2), (v[0], 2), (v[-1], 3),
        (v[0:1], [2]), (v[::-1], [3, 2]), (list(v), [2, 3]), ([x for x in v], [2, 3]),
        (3 in v, True), (4 in v, False), (v == [2, 3], True), ([2, 3] == v, True),
        (v != [2], True), (v + [4], [2, 3, 4]), ([1] + v, [1, 2, 3]), (v + v, [2, 3, 2, 3]),
        (v.copy(), [2, 3]), (copy.copy(v), [2, 3]), (v.index(3), 1), (v.count(2), 1),
        (sorted(v, reverse=True), [3, 2]),
    ]
    for got, expected in cases:
        assert got == expected
    assert type(v.copy()) is list and type(v + [4]) is list
    v[0] = 7
    assert v == [7, 3]
    with pytest.raises(IndexError, match="list index out of range"):
        v[2]
    with pytest.raises(IndexError, match="list assignment index out of range"):
        v[-3] = 1
    with pytest.raises(TypeError, match="list indices must be integers or slices, not str"):
        v["a"]
    with pytest.raises(TypeError):
        v.append("x")
    v.clear()
    assert v == [] and r.radar_list is v


def test_real_lists_print_as_python_does(data):
    r = SensorKit.Radar(data)
    r.alert_close_pitch.append(0.1)
    r.alert_close_pitch.append(-1e-05)
    r.alert_close_pitch.append(2)
    assert repr(r.alert_close_pitch) == "[0.1, -1e-05, 2.0]"
    assert all(type(x) is float for x in r.alert_close_pitch)


def test_same_view_until_the_reset(data):
    r = SensorKit.Radar(data)
    names = ["radar_list", "visibility_list", "AWACS_index", "AWACS_LLA", "AWACS_vel",
             "alert_close_pitch", "alert_close_yaw", "alert_mid_pitch", "alert_mid_yaw",
             "alert_radar_pitch", "alert_radar_yaw"]
    held = {n: getattr(r, n) for n in names}
    for n in names:
        assert getattr(r, n) is held[n], n
    r.radar_list = (4, 5)  # assignment sets the contents of the same list
    assert held["radar_list"] == [4, 5] and r.radar_list is held["radar_list"]
    r.alert_radar = 2
    r.radar_reset()
    assert r.alert_radar == 0
    for n in names:
        assert getattr(r, n) is not held[n] and getattr(r, n) == [], n
    assert held["radar_list"] == [4, 5]  # the old list keeps its contents


def test_seeker_view_across_a_search(data, fighters):
    m = fighters[0].missiles_close[0]
    put_missile(m, 0, 0, 1.0)
    held = m.seeker.target_list
    held.append(1)
    m.seeker.explore_function(m, fighters[0], fighters)
    assert held == [2, 3] and m.seeker.target_list is held
    assert all(type(x) is float for x in m.seeker.target_distance_list)


# ---- the searches ----------------------------------------------------------------------------

def test_searches_take_any_sequence_and_keywords(fighters):
    f0 = fighters[0]
    for seq in (fighters, tuple(fighters), (f for f in fighters)):
        f0.radar.radar_list.clear()
        f0.radar.explore_function(f0, seq)
        assert f0.radar.radar_list == [2, 3] and f0.radar.visibility_list == [2, 3]
    f0.radar.explore_function(fighter=f0, fighters=fighters)
    assert f0.radar.radar_list == [2, 3]


def test_awacs_entries_are_new_lists_longitude_first(fighters):
    f0 = fighters[0]
    f0.radar.AWACS_function(f0, fighters, 0)
    assert f0.radar.AWACS_index == [1, 2, 3]
    entry = f0.radar.AWACS_LLA[1]
    o = fighters[2].fc_data
    assert type(entry) is list and entry == [o.fLongitude, o.fLatitude, o.fAltitude]
    entry[0] = 0.0
    assert f0.radar.AWACS_LLA[1][0] == o.fLongitude
    assert f0.radar.AWACS_LLA[1] is not f0.radar.AWACS_LLA[1]


@pytest.mark.parametrize("time_count, refreshed", [
    (0, True), (500, True), (510, False), (10**30 * 500, True), (500.0, True), (510.0, False),
    (np.int64(1000), True), (-500, True),
])
def test_awacs_refresh_with_python_arithmetic(fighters, time_count, refreshed):
    f0 = fighters[0]
    f0.radar.AWACS_index = [9]
    f0.radar.AWACS_function(f0, fighters, time_count)
    assert f0.radar.AWACS_index == ([1, 2, 3] if refreshed else [9])


@pytest.mark.parametrize("time_count, error", [("500", TypeError), (None, TypeError)])
def test_awacs_time_count_that_is_no_number(fighters, time_count, error):
    f0 = fighters[0]
    f0.radar.AWACS_index = [9]
    with pytest.raises(error):
        f0.radar.AWACS_function(f0, fighters, time_count)
    assert f0.radar.AWACS_index == [9]


def test_warnings_from_python(fighters):
    f0, f2 = fighters[0], fighters[2]
    f2.radar.explore_function(f2, fighters)  # red 2 has nothing ahead: it heads north too
    f2.radar.radar_list = [0]
    f2.target_index = 0
    put_missile(f2.missiles_close[0], 3000, 0, 1.0)
    pitch = f0.radar.alert_close_pitch
    f0.radar.alert_function(f0, fighters)
    r = f0.radar
    assert (r.alert_radar, r.alert_close_missile, r.alert_mid_missile) == (1, 1, 0)
    assert type(r.alert_radar) is int and type(r.alert_radar_pitch[0]) is float
    assert pitch is r.alert_close_pitch and len(pitch) == 1
    assert abs(r.alert_radar_yaw[0]) < 1e-6  # straight ahead


# ---- bad input -------------------------------------------------------------------------------

def test_entry_that_is_no_fighter_keeps_what_came_before(fighters):
    f0 = fighters[0]
    f0.radar.radar_list = [1]
    with pytest.raises(AttributeError, match="'int' object has no attribute 'combat_data'"):
        f0.radar.explore_function(f0, [fighters[2], 5, fighters[3]])
    assert f0.radar.radar_list == [2]
    with pytest.raises(AttributeError, match="'str' object has no attribute 'side'"):
        f0.radar.alert_function(f0, [fighters[1], "x"])
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'combat_data'"):
        f0.radar.AWACS_function(f0, [fighters[1], None], 0)
    assert f0.radar.AWACS_index == [1]


def test_interrupted_iteration_keeps_what_came_before(fighters):
    f0 = fighters[0]

    def gen():
        yield fighters[2]
        raise RuntimeError("stop")

    with pytest.raises(RuntimeError, match="stop"):
        f0.radar.explore_function(f0, gen())
    assert f0.radar.radar_list == [2]
    with pytest.raises(TypeError, match="'int' object is not iterable"):
        f0.radar.explore_function(f0, 3)
    assert f0.radar.radar_list == []  # emptied first, as the search does
    # A dead observer never walks the fighters.
    f0.combat_data.survive_info = False
    f0.radar.explore_function(f0, 3)
    f0.radar.alert_function(f0, None)


@pytest.mark.parametrize("call, message", [
    (lambda f: f[0].radar.explore_function(3, f), "'int' object has no attribute 'radar'"),
    (lambda f: f[0].radar.alert_function("me", f), "'str' object has no attribute 'radar'"),
    (lambda f: f[0].radar.AWACS_function(None, f, 0), "'NoneType' object has no attribute 'index'"),
    (lambda f: f[0].missiles_close[0].seeker.explore_function(1.5, f[0], f),
     "'float' object has no attribute 'state'"),
])
def test_observer_that_is_no_agent(fighters, call, message):
    with pytest.raises(AttributeError, match=message):
        call(fighters)


def test_lock_on_test_reads_a_live_enemys_radar(data, fighters):
    """A fighter built under fully_combat has no radar; only a live enemy reaches that read."""
    data_fc = InitialData()
    data_fc.fully_combat = True
    bare = ActorKit.FighterAgent(2, data_fc)
    bare.side = 1
    place(bare, 1000, 0)
    with pytest.raises(AttributeError):
        bare.radar
    put_missile(bare.missiles_close[0], 3000, 0, 1.0)
    f0 = fighters[0]
    fs = [f0, fighters[1], bare, fighters[3]]
    with pytest.raises(AttributeError, match="'FighterAgent' object has no attribute 'radar'"):
        f0.radar.alert_function(f0, fs)
    bare.combat_data.survive_info = False
    f0.radar.alert_function(f0, fs)
    assert (f0.radar.alert_radar, f0.radar.alert_close_missile) == (0, 1)
    bare.side = 0  # a team-mate without radar: not read either
    bare.combat_data.survive_info = True
    f0.radar.alert_function(f0, fs)
    assert f0.radar.alert_close_missile == 0


def test_seeker_without_settings_fails_at_its_first_candidate(data, fighters):
    m = fighters[0].missiles_close[0]
    put_missile(m, 0, 0, 0)
    m.seeker = SensorKit.Seeker(data, 3)
    with pytest.raises(AttributeError, match="'Seeker' object has no attribute 'seeker_range'"):
        m.seeker.explore_function(m, fighters[0], fighters)
    assert m.seeker.target_list == []
    m.state = 2.0  # a hit missile searches nothing
    m.seeker.explore_function(m, fighters[0], fighters)
