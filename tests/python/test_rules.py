"""Course presets, rules object, scenario configuration and the result-table layout."""
import dataclasses
import os
import subprocess
import sys
import textwrap

import pytest
from tabulate import tabulate

from skyrook import Competition, ScenarioCfg, config

PRESETS = {
    "WVR": dict(missile_close=4, missile_mid=0, radar_vertical_beam_width=30,
                radar_horizontal_beam_width=30, radar_range=40000, area_size=50000, init_dis=60000),
    "BVR": dict(missile_close=2, missile_mid=4, radar_vertical_beam_width=60,
                radar_horizontal_beam_width=60, radar_range=120000, area_size=100000, init_dis=70000),
}


@pytest.mark.parametrize("name", ["WVR", "BVR"])
def test_presets_are_plain_dataclasses(name):
    cls = getattr(Competition, name)
    assert dataclasses.is_dataclass(cls) and dataclasses.fields(cls) == ()
    assert [k for k in vars(cls) if not k.startswith("__")][:7] == list(PRESETS[name])
    for k, v in PRESETS[name].items():
        assert getattr(cls(), k) == v and type(getattr(cls, k)) is int
    assert cls() == cls()


@pytest.mark.parametrize("course_num, preset", [(0, "WVR"), (1, "BVR"), (-1, "BVR"), (-2, "WVR"),
                                                (False, "WVR"), (True, "BVR")])
def test_gameset_selects_preset(course_num, preset):
    g = Competition.GameSet(course_num)
    assert type(g.course).__name__ == preset
    p = PRESETS[preset]
    assert g.radar_range == p["radar_range"]
    assert g.radar_vertical_beam_width == g.radar_horizontal_beam_width == p["radar_vertical_beam_width"]
    assert (g.course.area_size, g.course.init_dis) == (p["area_size"], p["init_dis"])
    fixed = dict(step_size=0.1, num_blue=2, num_red=2, init_alt=10000, init_ma=0.8, init_fuel=0.8,
                 fighters_dis=5000, occupy_time=30, hit_score=2, win_score=5, tie_score=1,
                 len_max=60000, ceiling=20000, visibility_range=5000)
    for k, v in fixed.items():
        assert getattr(g, k) == v and type(getattr(g, k)) is type(v), k


def test_gameset_errors_and_keyword():
    assert Competition.GameSet(course_num=0).course.missile_close == 4
    with pytest.raises(IndexError):
        Competition.GameSet(2)
    with pytest.raises(IndexError):
        Competition.GameSet(-3)
    for bad in ("0", 1.0, None):
        with pytest.raises(TypeError):
            Competition.GameSet(bad)
    a, b = Competition.GameSet(1), Competition.GameSet(1)
    assert a.course is not b.course and a.course == b.course


def test_scenario_constants():
    assert ScenarioCfg.fighter_str == "WingBank.so" and ScenarioCfg.missile_str == "missile_shim.so"
    assert ScenarioCfg.competition_type == config.competition_type == 0
    assert (ScenarioCfg.epoch_max, ScenarioCfg.len_max, ScenarioCfg.fighters_max_num) == (1, 60000, 10)
    assert (ScenarioCfg.num_blue, ScenarioCfg.num_red, ScenarioCfg.num_fighter) == (2, 2, 4)
    assert (ScenarioCfg.missiles_max_close, ScenarioCfg.missiles_max_mid) == (4, 0)
    assert isinstance(ScenarioCfg.comp, Competition.GameSet)


EXPECTED_DEFAULTS = [
    ("log_tacview", True), ("log_ZUV", False), ("log_csv", False), ("tcp_use", False),
    ("dll_str", "WingBank.so"), ("epoch_max", 1), ("len_max", 60000), ("step_size", 0.1),
    ("num_blue", 2), ("num_red", 2), ("originLongitude", 160.123456), ("originLatitude", 24.8976763),
    ("missiles_max_close", 4), ("missiles_max_mid", 0), ("ma", [0.8] * 4), ("FuelKg", [2240.0] * 4),
    ("fully_combat", False), ("radar_range", 40000), ("radar_vertical_beam_width", 30),
    ("radar_horizontal_beam_width", 30), ("visibility_range", 5000),
    ("alert_range_missile_close", 10000), ("alert_range_missile_mid", 20000), ("missile_dis", 20),
    ("missile_close_cd", 100), ("missile_close_seeker_range", 10000),
    ("missile_close_seeker_vertical", 60), ("missile_close_seeker_horizontal", 60),
    ("missile_mid_cd", 300), ("missile_mid_seeker_range", 20000), ("missile_mid_seeker_vertical", 60),
    ("missile_mid_seeker_horizontal", 60),
]


def test_initial_data_defaults_and_types():
    d = ScenarioCfg.InitialData()
    for name, value in EXPECTED_DEFAULTS:
        got = getattr(d, name)
        assert got == value and type(got) is type(value), name
    assert d.control_mode is config.control_mode
    assert d.NED[0] == pytest.approx([59947.92, 2500.0, -10000], abs=0.005)
    assert d.NED[2][0] == -d.NED[0][0] and d.NED[1][1] == -2500.0 and d.NED[3][1] == -2500.0
    assert d.orientation == pytest.approx([-177.612676, 177.612676, -2.387324, 2.387324], abs=1e-6)
    assert d.orientation[0] + d.orientation[1] == 0 and d.orientation[2] == -d.orientation[3]
    a, b = ScenarioCfg.InitialData(), ScenarioCfg.InitialData()
    assert a.NED is not b.NED and a.ma is not b.ma


def test_class_and_instance_sensor_values_are_separate():
    d = ScenarioCfg.InitialData()
    assert ScenarioCfg.InitialData.radar_range == d.radar_range == 40000
    d.radar_range = 1234
    assert ScenarioCfg.InitialData.radar_range == 40000
    assert ScenarioCfg.InitialData().radar_range == 40000


def test_control_mode_read_at_every_construction(monkeypatch):
    modes = [1, 1, 1, 1]
    monkeypatch.setattr(config, "control_mode", modes)
    d = ScenarioCfg.InitialData()
    assert d.control_mode is modes
    modes[0] = 3
    assert d.control_mode[0] == 3
    monkeypatch.delattr(config, "control_mode")
    with pytest.raises(AttributeError):
        ScenarioCfg.InitialData()


@pytest.mark.parametrize("name, bad", [("fully_combat", "yes"), ("len_max", "10"), ("missile_dis", "x"),
                                       ("step_size", None), ("log_csv", "no")])
def test_wrong_types_are_refused(name, bad):
    d = ScenarioCfg.InitialData()
    before = getattr(d, name)
    with pytest.raises(TypeError):
        setattr(d, name, bad)
    assert getattr(d, name) == before


def _run(code, **env):
    build = os.environ.get("SKYROOK_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    e = dict(os.environ, PYTHONPATH=os.path.abspath(os.path.join(build, "python")))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=e, capture_output=True,
                          text=True, check=True).stdout


def test_course_is_fixed_at_import():
    out = _run("""
        from skyrook import config
        config.competition_type = 1
        from skyrook import ScenarioCfg, Competition
        config.competition_type = 0
        d = ScenarioCfg.InitialData()
        print(ScenarioCfg.missiles_max_close, ScenarioCfg.missiles_max_mid, Competition.competition_type)
        print(round(d.NED[0][0], 2), d.radar_range, ScenarioCfg.InitialData.radar_vertical_beam_width)
        print(round(d.orientation[3], 6))
    """)
    assert out.split("\n")[:3] == ["2 4 1", "69955.36 120000 60", "2.046278"]


def test_bad_course_fails_import():
    with pytest.raises(subprocess.CalledProcessError) as e:
        _run("""
            from skyrook import config
            config.competition_type = 5
            import skyrook.ScenarioCfg
        """)
    assert "IndexError" in e.value.stderr


HEADERS = ["", "Result", "Score", "Kills", "Survived", "Air Dominance Endurance", "Total HP", "Missiles Left"]


@pytest.mark.parametrize("rows", [
    [["Blue", "win", 9, 2, 2, 30, 3, 4], ["Red", "lose", 2, 1, 0, 0, 0, 0]],
    [["Blue", "tie", 1, 0, 0, 0, 0, 4], ["Red", "tie", 1, 0, 0, 0, 0, 4]],
    [["Blue", "lose", 0, 0, 1, 0, 2.5, 3], ["Red", "win", 7, 1, 2, 12, 2.9699999999999998, 0]],
    [["Blue", "lose", 2, 1, 1, 0, 1e-05, 3], ["Red", "lose", 2, 1, 1, 123456, 0.123456789, 1234567]],
    # a real in the last column pads the integer below it on the right: lines end without blanks;
    # a NaN is written without its sign
    [["Blue", "lose", 0, 0, 1, 0, float("nan"), 2.5], ["Red", "win", 5, 0, 2, 3, -float("nan"), 1]],
    [["Blue", "tie", 1, 0, 0, 0, 0, 4], ["Red", "tie", 1, 0, 0, 0, 0, 4.25]],
])
def test_result_table_matches_tabulate(rows):
    assert Competition._plain_table(HEADERS, rows) == tabulate(rows, headers=HEADERS, tablefmt="plain")


@pytest.mark.parametrize("modes, exc", [([0, 7, 0, 0], ValueError), ([0, -1, 0, 0], ValueError),
                                        ([0, 2.5, 0, 0], ValueError), ([0, "a", 0, 0], TypeError)])
def test_bad_control_modes_fail_where_the_world_reads_them(modes, exc):
    from skyrook.basic import BattleSpace
    d = ScenarioCfg.InitialData()
    d.control_mode = modes  # accepted by the configuration object itself
    with pytest.raises(exc):
        BattleSpace.World(d)


@pytest.mark.parametrize("name", ["missiles_max_close", "missiles_max_mid"])
def test_rack_sizes_far_beyond_any_course_are_refused(name):
    from skyrook.basic import BattleSpace
    d = ScenarioCfg.InitialData()
    with pytest.raises(ValueError, match="rack limit"):
        setattr(d, name, 2**31 - 1)
    BattleSpace.World(d)  # the old rack stays


@pytest.mark.parametrize("course", [0, 1])
def test_initial_positions_keep_an_integer_down(course):
    out = _run("""
        from skyrook import config
        config.competition_type = %d
        from skyrook import ScenarioCfg
        d = ScenarioCfg.InitialData()
        print([[type(v).__name__ for v in p] for p in d.NED])
        print([p[2] for p in d.NED])
    """ % course)
    types, downs = out.split("\n")[:2]
    assert types == str([["float", "float", "int"]] * 4)
    assert downs == "[-10000, -10000, -10000, -10000]"
