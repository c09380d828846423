"""Settings changed from a run script between calls, and the errors a careless one meets.

Each setting has one home that the C++ reads; a change takes effect exactly where its reader
reads it, and the copies that readers take keep their old value.
"""
import os
import subprocess
import sys
import textwrap

import pytest

from skyrook import Competition, ScenarioCfg, config
from skyrook.basic import BattleSpace, MsgCodec
from skyrook.ScenarioCfg import InitialData
from skyrook.utils import GeoFrames


class Restore:
    """Puts attributes back as they were (class-level settings included) at the end of a test."""

    def __init__(self):
        self.saved = []

    def set(self, obj, name, value):
        self.saved.append((obj, name, getattr(obj, name)))
        setattr(obj, name, value)

    def undo(self):
        for obj, name, value in reversed(self.saved):
            setattr(obj, name, value)


@pytest.fixture
def restore():
    r = Restore()
    yield r
    r.undo()


def radar_of(world, i=0):
    return world.fighters[i].radar.radar_range


def rack(world, i=0):
    return len(world.fighters[i].missiles_close), len(world.fighters[i].missiles_mid)


# Each case changes one setting, then reads what the part that uses it sees.
def _instance_radar(r):
    d = InitialData()
    before = BattleSpace.World(d)
    d.radar_range = 1234
    after = BattleSpace.World(d)
    return radar_of(after), radar_of(before), InitialData.radar_range


def _class_radar(r):
    old = InitialData()
    r.set(InitialData, "radar_range", 4321)
    return InitialData().radar_range, old.radar_range, InitialData.radar_range


def _origin(r):
    d = InitialData()
    before = BattleSpace.World(d)
    d.originLatitude = 25.5
    return BattleSpace.World(d).originLatitude, before.originLatitude


def _racks(r):
    d = InitialData()
    d.missiles_max_close, d.missiles_max_mid = 2, 3
    return rack(BattleSpace.World(d))


def _shared_modes_in_place(r):
    modes = [0, 0, 0, 0]
    r.set(config, "control_mode", modes)
    d = InitialData()
    BattleSpace.World(d)
    modes[1] = 9  # the very list the configuration holds, changed in place
    with pytest.raises(ValueError, match="9 is not a valid ControlMode"):
        BattleSpace.World(d)
    return d.control_mode is modes


def _module_values(r):
    old = InitialData()
    r.set(ScenarioCfg, "len_max", 3000)
    r.set(ScenarioCfg, "epoch_max", 7)
    r.set(ScenarioCfg, "fighter_str", "Other.so")
    d = InitialData()
    return d.len_max, d.epoch_max, d.dll_str, old.len_max


def _module_rules_object(r):
    r.set(ScenarioCfg.comp, "course", Competition.BVR())
    r.set(ScenarioCfg.comp, "init_alt", 8000)
    d = InitialData()
    return d.missiles_max_close, d.missiles_max_mid, d.NED[0][2], round(d.NED[0][0], 2)


def _subclass_shadows(r):
    class Narrow(InitialData):
        missiles_max_close = 1  # a class attribute in place of the instance setting
        radar_range = 500

    class Tuned(InitialData):
        def __init__(self):
            super().__init__()
            self.missiles_max_mid = 2

    w = BattleSpace.World(Narrow())
    return rack(w), radar_of(w), rack(BattleSpace.World(Tuned())), InitialData.radar_range


def _control_action(r):
    before = MsgCodec.ControlAction()
    r.set(MsgCodec, "fighters_max_num", 4)
    return MsgCodec.ControlAction().discrete_c, before.discrete_c


SETTINGS = [
    # name, change-and-read, expected
    ("instance radar value: the next radar, not the built one", _instance_radar, (1234, 40000, 40000)),
    ("class radar value: the next instance copy", _class_radar, (4321, 40000, 4321)),
    ("origin: the next world", _origin, (25.5, 24.8976763)),
    ("rack sizes: the next world", _racks, (2, 3)),
    ("the config list changed in place", _shared_modes_in_place, True),
    ("module len_max, epoch_max, fighter_str", _module_values, (3000, 7, "Other.so", 60000)),
    ("the module's rules object and its preset", _module_rules_object, (2, 4, -8000, 69955.36)),
    ("a subclass shadowing settings", _subclass_shadows, ((1, 0), 500, (4, 2), 40000)),
    ("MsgCodec.fighters_max_num: the next command", _control_action, (5, 11)),
]


@pytest.mark.parametrize("name, case, expected", SETTINGS, ids=[s[0] for s in SETTINGS])
def test_settings_take_effect_where_they_are_read(restore, name, case, expected):
    assert case(restore) == expected


@pytest.mark.parametrize("rack, left", [(0, 0), (2, 2), (4, 4), (6, 4)],
                         ids=["empty", "smaller", "the course's", "larger than the launch limit"])
def test_the_missiles_left_never_exceed_the_rack(tmp_path, monkeypatch, capsys, rack, left):
    """A subclass's short-range rack against the course's launch limit of 4: the count left is
    what the fighter can still launch, in the observation and in the result table."""
    from skyrook import combat_arena
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(combat_arena, "InitialData",
                        type("Rack", (InitialData,), {"missiles_max_close": rack}))
    env = combat_arena.CombatEnv()
    obs = env.reset()
    assert [len(f.missiles_close) for f in env.world.fighters] == [rack] * 4
    assert [o.self_data_dict["left_missile_close"] for o in obs] == [left] * 4
    capsys.readouterr()
    env.score_board.score_cal(0)
    rows = capsys.readouterr().out.splitlines()[1:]
    assert [row.split()[-1] for row in rows] == [str(2 * left)] * 2  # "Missiles Left", per side


def _board():
    world = BattleSpace.World(InitialData())
    for f in world.fighters:
        lon, lat, alt = GeoFrames.ned_to_wgs84([0, 200000, -10000])
        f.fc_data.fLongitude, f.fc_data.fLatitude, f.fc_data.fAltitude = lon, lat, alt
    lon, lat, alt = GeoFrames.ned_to_wgs84([30000, 0, -10000])
    fc = world.fighters[0].fc_data
    fc.fLongitude, fc.fLatitude, fc.fAltitude = lon, lat, alt
    return Competition.ScoreBoard(world)


def test_score_board_reads_its_rules_at_every_use(restore):
    board = _board()
    blue0 = board.fighter_blue0
    assert board._is_occupy(blue0)                    # 30 km inside the 50 km area
    board.game_set.course.area_size = 20000           # the preset instance the board holds
    assert not board._is_occupy(blue0)
    board.game_set.course = Competition.BVR()         # another preset: its class values
    assert board._is_occupy(blue0)
    restore.set(Competition.BVR, "area_size", 10000)  # the class value all instances read
    assert not board._is_occupy(blue0)
    board.game_set.course = Competition.WVR()
    board.game_set.occupy_time = 1
    for _ in range(10):
        board.update()
    assert (board.blue_time, board.is_occupy_done) == (1, True)
    board.game_set.win_score = 50
    board.score_cal(4)
    assert board.blue_score == 50
    assert ScenarioCfg.comp.course.area_size == 50000  # the module's rules are another object


def test_score_board_rules_object_can_be_replaced():
    board = _board()
    rules = Competition.GameSet(1)
    board.game_set = rules
    assert board.game_set is rules
    with pytest.raises(TypeError, match="ScoreBoard.game_set must be GameSet, not int"):
        board.game_set = 1


def _negative_instance_count():
    d = InitialData()
    d.num_blue = -1


def _negative_rules_count():
    ScenarioCfg.comp.num_red = -3
    try:
        InitialData()
    finally:
        ScenarioCfg.comp.num_red = 2


def _class_sensor_none():
    InitialData.radar_range = None


def _wrong_preset_field():
    g = Competition.GameSet(0)
    g.course.area_size = "far"
    board = Competition.ScoreBoard(BattleSpace.World(InitialData()))
    board.game_set = g
    board.update()


def _wrong_module_value():
    ScenarioCfg.len_max = "3000"
    try:
        InitialData()
    finally:
        ScenarioCfg.len_max = 60000


def _wrong_world_argument():
    BattleSpace.World({"num_blue": 2})


ERRORS = [
    # name, action, exception, message
    ("negative side count set on the object", _negative_instance_count, ValueError, "num_blue = -1"),
    ("negative side count of the rules", _negative_rules_count, ValueError, "num_red = -3"),
    ("instance sensor value not a number", lambda: setattr(InitialData(), "radar_range", "x"),
     TypeError, "InitialData.radar_range must be a real number"),
    ("class sensor value None", _class_sensor_none, TypeError,
     "InitialData.radar_range must be a real number .* not NoneType"),
    ("integer setting given a text", lambda: setattr(InitialData(), "missile_close_cd", "100"),
     TypeError, "InitialData.missile_close_cd must be int, not str"),
    ("rules field of the wrong type", lambda: setattr(Competition.GameSet(0), "ceiling", None),
     TypeError, "GameSet.ceiling must be int, not NoneType"),
    ("preset field of the wrong type", _wrong_preset_field, TypeError, "WVR.area_size must be int, not str"),
    ("module value of the wrong type", _wrong_module_value, TypeError, r"ScenarioCfg.len_max must be a real number \(int or float\), not str"),
    ("a world from something else", _wrong_world_argument, TypeError, "initial_data must be InitialData, not dict"),
]


@pytest.mark.parametrize("name, action, exc, message", ERRORS, ids=[e[0] for e in ERRORS])
def test_bad_settings_give_errors_that_name_them(class_sensors, name, action, exc, message):
    sensors = [getattr(InitialData, n) for n in ("radar_range", "visibility_range")]
    with pytest.raises(exc, match=message):
        action()
    # nothing half-set: the class values and a fresh object are as before
    assert [getattr(InitialData, n) for n in ("radar_range", "visibility_range")] == sensors
    d = InitialData()
    assert (d.num_blue, d.num_red, d.len_max, d.radar_range) == (2, 2, 60000, 40000)


def _import(code):
    build = os.environ.get("SKYROOK_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    env = dict(os.environ, PYTHONPATH=os.path.abspath(os.path.join(build, "python")))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True)


@pytest.mark.parametrize("setup, error", [
    ("config.competition_type = 2", "IndexError: list index out of range"),
    ("config.competition_type = 'BVR'", "TypeError: list indices must be integers or slices, not str"),
    ("del config.competition_type", "AttributeError: module 'skyrook.config' has no attribute 'competition_type'"),
])
@pytest.mark.parametrize("module", ["skyrook.ScenarioCfg", "skyrook.basic.BattleSpace"])
def test_a_bad_configuration_fails_the_import_with_its_own_error(setup, error, module):
    r = _import("""
        from skyrook import config
        %s
        import %s
    """ % (setup, module))
    assert r.returncode == 1
    assert r.stderr.strip().splitlines()[-1] == error
    assert "ImportError" not in r.stderr and "initialization failed" not in r.stderr


@pytest.mark.parametrize("index, course", [(0, "WVR"), (1, "BVR"), (-1, "BVR"), (-2, "WVR"),
                                           (False, "WVR"), (True, "BVR")])
def test_the_course_index_picks_a_preset_as_a_list_index(index, course):
    """[WVR, BVR][index], as the page says: counting from the end, the booleans as 0 and 1."""
    r = _import("""
        from skyrook import config
        config.competition_type = %r
        from skyrook import Competition, ScenarioCfg
        print(type(ScenarioCfg.comp.course).__name__, ScenarioCfg.missiles_max_mid,
              type(Competition.GameSet(Competition.competition_type).course).__name__)
    """ % (index,))
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == [course, "0" if course == "WVR" else "4", course]
