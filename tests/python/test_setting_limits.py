"""Settings that cannot work and counters at their limit: each is refused with an error that
names the setting and the value, before the world or any fighter moves.

An environment's own attributes (bonfire_lit, max_len) and the scalar settings of an
InitialData are refused at the assignment; a list entry changed in place, or the world's own
copy of the origin, at the next reset(), whose counters advance first; a subclass's value when
the environment is built. A counter with no room left refuses the call before anything moves."""
import math
import os
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

from skyrook import Competition, ScenarioCfg, combat_arena
from skyrook.basic import BattleSpace
from skyrook.combat_arena import CombatEnv
from skyrook.ScenarioCfg import InitialData

# A step whose refusal is missing runs for ever: the bound ends it (the world step lets the
# signal through every thousand ticks).
pytestmark = pytest.mark.timeout(20)

LEVEL = [0, 0.8, 1 / 9, 0, 0, 0, 0, 0, 0]
BIG = 10 ** 400          # an int too large for a real
TOP = 2 ** 63 - 1        # the largest count a counter holds


@pytest.fixture
def env(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the record directory goes here
    e = CombatEnv()
    e.initial_data.log_tacview = False
    e.update([LEVEL] * 4)
    sb = e.score_board
    sb.blue_time, sb.red_time_mini = 7, 0.5  # a refused reset leaves the board as it was
    return e


def counters(e):
    return e.epoch, e.step, e.time_count


def world_state(e):
    """What moves when the world or a fighter moves: the tick count, every fighter's flight
    state and life, the score board and the observations."""
    w, sb = e.world, e.score_board
    return (w.time_count,
            [(f.fc_data.fLatitude, f.fc_data.fLongitude, f.fc_data.fAltitude, f.fc_data.fYawAngle,
              f.fc_data.fMachNumber, f.combat_data.survive_info, f.combat_data.bloods,
              f.target_index, list(f.action.u))
             for f in w.fighters],
            (sb.blue_time, sb.red_time, sb.blue_time_mini, sb.red_time_mini, sb.is_occupy_done),
            [dict(o.self_data_dict) for o in e.situational_information])


def _attr(owner, name):
    """(the object that holds the setting, its name)."""
    return {"env": lambda e: e, "config": lambda e: e.initial_data,
            "world": lambda e: e.world}[owner], name


# ---- refused at the assignment -------------------------------------------------------------

ASSIGNMENT = [  # id, owner, setting, value, error, message
    ("origin latitude NaN", "config", "originLatitude", math.nan, ValueError,
     r"^originLatitude = nan: the origin of the local frame must be finite \(degrees\)$"),
    ("origin latitude infinite", "config", "originLatitude", math.inf, ValueError,
     "^originLatitude = inf: "),
    ("origin longitude minus infinity", "config", "originLongitude", -math.inf, ValueError,
     "^originLongitude = -inf: "),
    ("origin latitude an int too large", "config", "originLatitude", BIG, OverflowError,
     "^InitialData.originLatitude is out of range: an integer too large for a real number$"),
    ("no blue fighter", "config", "num_blue", 0, ValueError,
     r"^num_blue = 0: a side has exactly 2 fighters \(the layout is two against two\)$"),
    ("one blue fighter", "config", "num_blue", 1, ValueError, "^num_blue = 1: "),
    ("three red fighters", "config", "num_red", 3, ValueError, "^num_red = 3: "),
    ("a negative count", "config", "num_red", -1, ValueError, "^num_red = -1: "),
    ("2**31 blue fighters", "config", "num_blue", 2 ** 31, ValueError, "^num_blue = 2147483648: "),
    ("2**70 red fighters", "config", "num_red", 2 ** 70, ValueError,
     "^num_red = 1180591620717411303424: "),
    ("a count given as a text", "config", "num_red", "2", TypeError,
     "^InitialData.num_red must be int, not str$"),
    ("radar range NaN", "config", "radar_range", math.nan, ValueError,
     r"^radar_range = nan: a range must be a number of metres, not NaN \(inf: no limit\)$"),
    ("visual range NaN", "config", "visibility_range", math.nan, ValueError, "^visibility_range = nan: "),
    ("radar beam width NaN", "config", "radar_vertical_beam_width", math.nan, ValueError,
     "^radar_vertical_beam_width = nan: a half-angle must be a number of degrees, not NaN$"),
    ("short-range warning range NaN", "config", "alert_range_missile_close", math.nan, ValueError,
     "^alert_range_missile_close = nan: "),
    ("medium-range warning range NaN", "config", "alert_range_missile_mid", math.nan, ValueError,
     "^alert_range_missile_mid = nan: "),
    ("short-range seeker range NaN", "config", "missile_close_seeker_range", math.nan, ValueError,
     "^missile_close_seeker_range = nan: "),
    ("medium-range seeker range NaN", "config", "missile_mid_seeker_range", math.nan, ValueError,
     "^missile_mid_seeker_range = nan: "),
    ("medium-range seeker half-angle NaN", "config", "missile_mid_seeker_horizontal", math.nan,
     ValueError, "^missile_mid_seeker_horizontal = nan: "),
    ("radar range an int too large", "config", "radar_range", -BIG, OverflowError,
     "^InitialData.radar_range is out of range: an integer too large for a real number$"),
    ("len_max an int too large", "config", "len_max", BIG, OverflowError,
     "^InitialData.len_max is out of range: an integer too large for a real number$"),
    ("step_size an int too large", "config", "step_size", BIG, OverflowError,
     "^InitialData.step_size is out of range: an integer too large for a real number$"),
    ("missile_dis an int too large", "config", "missile_dis", BIG, OverflowError,
     "^InitialData.missile_dis is out of range"),
    ("a step of no tick", "env", "bonfire_lit", 0, ValueError,
     "^bonfire_lit = 0: an environment step must run at least one tick$"),
    ("a step of negative ticks", "env", "bonfire_lit", -10, ValueError, "^bonfire_lit = -10: "),
    ("a step of 2**63 ticks", "env", "bonfire_lit", 2 ** 63, OverflowError,
     "^CombatEnv.bonfire_lit is out of range: 9223372036854775808$"),
    ("the round limit an int too large", "env", "max_len", BIG, OverflowError, "^max_len is out of range"),
    ("missile_dis NaN", "config", "missile_dis", math.nan, ValueError,
     "^missile_dis = nan: a hit distance must be a number of metres, not NaN$"),
    ("no short-range cool-down", "config", "missile_close_cd", 0, ValueError,
     "^missile_close_cd = 0: a launch cool-down must last at least one tick of 0.01 s$"),
    ("a negative short-range cool-down", "config", "missile_close_cd", -100, ValueError,
     "^missile_close_cd = -100: "),
    ("no medium-range cool-down", "config", "missile_mid_cd", 0, ValueError, "^missile_mid_cd = 0: "),
    ("a negative short-range rack", "config", "missiles_max_close", -1, ValueError,
     "^missiles_max_close = -1: a rack cannot hold a negative number of missiles$"),
    ("a negative medium-range rack", "config", "missiles_max_mid", -4, ValueError,
     "^missiles_max_mid = -4: "),
    ("a short-range rack above the limit", "config", "missiles_max_close", 65, ValueError,
     "^missiles_max_close = 65 is above the rack limit of 64$"),
    ("a medium-range rack far above the limit", "config", "missiles_max_mid", 2 ** 31 - 1,
     ValueError, "^missiles_max_mid = 2147483647 is above the rack limit of 64$"),
    ("origin latitude beyond the pole", "config", "originLatitude", 95, ValueError,
     r"^originLatitude = 95.0: a latitude lies within -90 to 90 degrees \(north\)$"),
    ("origin latitude 1e300", "config", "originLatitude", 1e300, ValueError,
     r"^originLatitude = 1e\+300: a latitude lies within "),
    ("origin longitude past the date line", "config", "originLongitude", -180.5, ValueError,
     r"^originLongitude = -180.5: a longitude lies within -180 to 180 degrees \(east\)$"),
    ("origin longitude 200", "config", "originLongitude", 200, ValueError, "^originLongitude = 200.0: "),
    ("a negative world tick count", "world", "time_count", -10, ValueError,
     r"^World.time_count = -10: a tick count cannot be negative \(ticks of 0.01 s since the round "
     r"start\)$"),
    ("a tick count given as a Decimal", "world", "time_count", Decimal("30"), TypeError,
     r"^World.time_count must be int, not decimal.Decimal \(Decimal\('30'\)\)$"),
    ("a step given as a Decimal", "env", "bonfire_lit", Decimal("1.5"), TypeError,
     r"^CombatEnv.bonfire_lit must be int, not decimal.Decimal \(Decimal\('1.5'\)\)$"),
    ("a step given as a Fraction", "env", "bonfire_lit", Fraction(1, 3), TypeError,
     r"^CombatEnv.bonfire_lit must be int, not Fraction \(Fraction\(1, 3\)\)$"),
    ("a step given as a 0-d float array", "env", "bonfire_lit", np.array(20.0), TypeError,
     r"^CombatEnv.bonfire_lit must be int, not numpy.ndarray \(array\(20.\)\)$"),
    ("a round count given as a Decimal", "config", "epoch_max", Decimal("1.5"), TypeError,
     r"^InitialData.epoch_max must be int, not decimal.Decimal \(Decimal\('1.5'\)\)$"),
    ("a cool-down given as a whole Fraction", "config", "missile_close_cd", Fraction(200, 2),
     TypeError, r"^InitialData.missile_close_cd must be int, not Fraction \(Fraction\(100, 1\)\)$"),
    ("a side count given as a 0-d float array", "config", "num_blue", np.array(2.0), TypeError,
     r"^InitialData.num_blue must be int, not numpy.ndarray \(array\(2.\)\)$"),
    ("a side count given as a whole Decimal", "config", "num_red", Decimal("2"), TypeError,
     r"^InitialData.num_red must be int, not decimal.Decimal \(Decimal\('2'\)\)$"),
    ("a side count given as 2.0", "config", "num_red", 2.0, TypeError,
     "^InitialData.num_red must be int, not float$"),
]


@pytest.mark.parametrize("owner, name, value, error, message", [c[1:] for c in ASSIGNMENT],
                         ids=[c[0] for c in ASSIGNMENT])
def test_a_setting_that_cannot_work_is_refused_at_the_assignment(env, owner, name, value, error,
                                                                  message):
    holder, name = _attr(owner, name)
    kept, before = getattr(holder(env), name), (counters(env), world_state(env))
    with pytest.raises(error, match=message):
        setattr(holder(env), name, value)
    assert getattr(holder(env), name) == kept
    assert (counters(env), world_state(env)) == before
    env.update([LEVEL] * 4)  # the environment goes on as before
    assert env.step == before[0][1] + 1


CLASS_LEVEL = [  # id, setting, value, error, message
    ("radar range NaN", "radar_range", math.nan, ValueError, "^radar_range = nan: "),
    ("visual range NaN", "visibility_range", math.nan, ValueError, "^visibility_range = nan: "),
    ("beam width an int too large", "radar_horizontal_beam_width", BIG, OverflowError,
     "^InitialData.radar_horizontal_beam_width is out of range: an integer too large"),
]


@pytest.mark.parametrize("name, value, error, message", [c[1:] for c in CLASS_LEVEL],
                         ids=[c[0] for c in CLASS_LEVEL])
def test_a_class_level_sensor_value_that_cannot_work_is_refused(class_sensors, name, value, error,
                                                                message):
    kept = getattr(InitialData, name)
    with pytest.raises(error, match=message):
        setattr(InitialData, name, value)
    assert getattr(InitialData, name) == kept and getattr(InitialData(), name) == kept


ACCEPTED = [  # id, owner, setting, value: values that work, if oddly
    ("an infinite radar range", "config", "radar_range", math.inf),
    ("a negative visual range", "config", "visibility_range", -1.0),
    ("a warning range of minus infinity", "config", "alert_range_missile_mid", -math.inf),
    ("an infinite seeker range", "config", "missile_close_seeker_range", math.inf),
    ("an origin far east", "config", "originLongitude", 179.5),
    ("two blue fighters, as a numpy int", "config", "num_blue", np.int64(2)),
    ("a step of one tick", "env", "bonfire_lit", 1),
    ("an infinite hit distance", "config", "missile_dis", math.inf),
    ("a negative hit distance", "config", "missile_dis", -5),
    ("a hit distance given as a Decimal", "config", "missile_dis", Decimal("25.5")),
    ("a cool-down of one tick", "config", "missile_close_cd", 1),
    ("an empty rack", "config", "missiles_max_mid", 0),
    ("an origin at the north pole", "config", "originLatitude", 90),
    ("an origin at the south pole", "config", "originLatitude", -90.0),
    ("an origin on the date line", "config", "originLongitude", -180),
    ("two blue fighters, as a 0-d integer array", "config", "num_blue", np.array(2)),
    ("a step given as a numpy int", "env", "bonfire_lit", np.int32(20)),
    ("a tick count set back", "world", "time_count", 0),
]


@pytest.mark.parametrize("owner, name, value", [c[1:] for c in ACCEPTED], ids=[c[0] for c in ACCEPTED])
def test_values_that_work_stay_accepted(env, owner, name, value):
    holder, name = _attr(owner, name)
    setattr(holder(env), name, value)
    assert getattr(holder(env), name) == value
    env.reset()
    env.update([LEVEL] * 4)


# ---- refused at the next reset() ------------------------------------------------------------

def _entry(listname, index, value):
    def change(e):
        seq = getattr(e.initial_data, listname)
        if isinstance(index, tuple):
            seq[index[0]][index[1]] = value
        else:
            seq[index] = value
    return change


def _world_origin(name, value):
    return lambda e: setattr(e.world, name, value)


AT_RESET = [  # id, change, error, message
    ("a start position NaN", _entry("NED", (0, 2), math.nan), ValueError,
     r"^NED\[0\]\[2\] = nan: a start position must be finite \(metres North, East, Down\)$"),
    ("a start position infinite", _entry("NED", (3, 0), -math.inf), ValueError,
     r"^NED\[3\]\[0\] = -inf: "),
    ("a start heading NaN", _entry("orientation", 1, math.nan), ValueError,
     r"^orientation\[1\] = nan: a start heading must be finite \(degrees\)$"),
    ("a start heading infinite", _entry("orientation", 2, math.inf), ValueError, r"^orientation\[2\] = inf: "),
    ("a start Mach number NaN", _entry("ma", 0, math.nan), ValueError,
     r"^ma\[0\] = nan: a start Mach number must be finite$"),
    ("a start Mach number infinite", _entry("ma", 3, math.inf), ValueError, r"^ma\[3\] = inf: "),
    ("a start fuel mass NaN", _entry("FuelKg", 2, math.nan), ValueError,
     r"^FuelKg\[2\] = nan: a start fuel mass must be finite \(kg\)$"),
    ("a start fuel mass infinite", _entry("FuelKg", 1, math.inf), ValueError, r"^FuelKg\[1\] = inf: "),
    ("a start Mach number an int too large", _entry("ma", 1, BIG), OverflowError,
     r"^InitialData.ma\[1\] is out of range: an integer too large for a real number$"),
    ("a start position an int too large", _entry("NED", (2, 1), -BIG), OverflowError,
     r"^InitialData.NED\[2\]\[1\] is out of range: "),
    ("the world's origin NaN", _world_origin("originLatitude", math.nan), ValueError,
     "^originLatitude = nan: the origin of the local frame must be finite"),
    ("the world's origin infinite", _world_origin("originLongitude", math.inf), ValueError,
     "^originLongitude = inf: "),
    ("a short list", lambda e: e.initial_data.FuelKg.pop(), IndexError,
     "initial_data.FuelKg has 3 entries for 4 fighters"),
    ("a start position of two entries", _entry("NED", 1, [0, 0]), IndexError,
     r"^list index out of range: initial_data.NED\[1\] has fewer than 3 entries "),
    ("a start position of two numpy entries", _entry("NED", 3, np.zeros(2)), IndexError,
     r"^list index out of range: initial_data.NED\[3\] has fewer than 3 entries "),
    ("a start position that is no sequence", _entry("NED", 2, None), TypeError,
     r"^InitialData.NED\[2\] must be a sequence of three real numbers, not NoneType$"),
    ("a start position entry a text", _entry("NED", (0, 1), "x"), TypeError,
     r"^InitialData.NED\[0\]\[1\] must be a real number \(int or float\), not str$"),
    ("a start heading a text", _entry("orientation", 3, "north"), TypeError,
     r"^InitialData.orientation\[3\] must be a real number \(int or float\), not str$"),
    ("a control mode a text", lambda e: setattr(e.initial_data, "control_mode", ["x", 0, 0, 0]), TypeError,
     r"^InitialData.control_mode\[0\] must be a real number \(int or float\), not str$"),
    ("a start fuel list that is no list", lambda e: setattr(e.initial_data, "FuelKg", 3000.0),
     TypeError, r"^InitialData.FuelKg must be a list, not float$"),
    ("control modes as a map", lambda e: setattr(e.initial_data, "control_mode", map(int, "0000")),
     TypeError, "^InitialData.control_mode must be a list, not map$"),
    ("control modes as a generator",
     lambda e: setattr(e.initial_data, "control_mode", (m for m in [0, 0, 0, 0])), TypeError,
     "^InitialData.control_mode must be a list, not generator$"),
    ("control modes as a dict's values",
     lambda e: setattr(e.initial_data, "control_mode", {"a": 0, "b": 0, "c": 0, "d": 0}.values()),
     TypeError, "^InitialData.control_mode must be a list, not dict_values$"),
    ("control modes as a dict",
     lambda e: setattr(e.initial_data, "control_mode", {0: 0, 1: 0, 2: 0, 3: 0}), TypeError,
     "^InitialData.control_mode must be a list, not dict$"),
    ("start Mach numbers as a dict",
     lambda e: setattr(e.initial_data, "ma", {0: 0.8, 1: 0.8, 2: 0.8, 3: 0.8}), TypeError,
     "^InitialData.ma must be a list, not dict$"),
    ("start fuel masses as a dict", lambda e: setattr(e.initial_data, "FuelKg", dict.fromkeys(range(4), 2240.0)),
     TypeError, "^InitialData.FuelKg must be a list, not dict$"),
    ("start Mach numbers as a 0-d array", lambda e: setattr(e.initial_data, "ma", np.array(0.8)),
     TypeError, "^InitialData.ma must be a list, not numpy.ndarray$"),
    ("the world's origin beyond the pole", _world_origin("originLatitude", 95.0), ValueError,
     "^originLatitude = 95.0: a latitude lies within -90 to 90 degrees"),
    ("the world's origin past the date line", _world_origin("originLongitude", 180.25), ValueError,
     "^originLongitude = 180.25: a longitude lies within "),
]


@pytest.mark.parametrize("change, error, message", [c[1:] for c in AT_RESET], ids=[c[0] for c in AT_RESET])
def test_a_start_state_that_cannot_fly_is_refused_at_reset_before_anything_moves(env, change, error,
                                                                                 message):
    epoch, before = env.epoch, world_state(env)
    change(env)
    with pytest.raises(error, match=message):
        env.reset()
    # The counters of reset() advance first; the world, its fighters and the board do not move.
    assert counters(env) == (epoch + 1, 0, 0)
    assert world_state(env) == before


def test_a_later_reset_starts_a_clean_round(env):
    env.initial_data.ma[2] = math.nan
    with pytest.raises(ValueError):
        env.reset()
    env.initial_data.ma[2] = 0.8
    env.reset()
    assert counters(env) == (1, 1, 10)
    assert all(f.combat_data.survive_info for f in env.world.fighters)
    assert env.world.fighters[2].fc_data.fMachNumber == pytest.approx(0.8, abs=0.01)


def _record_files(folder):
    """{path: size} of every record file under the record directory."""
    found = {}
    for root, _, names in os.walk(os.path.join(folder, "tmp")):
        for name in names:
            path = os.path.join(root, name)
            found[path] = os.path.getsize(path)
    return found


def test_only_reset_opens_a_round_file(tmp_path, monkeypatch):
    """A tick count set back (never below 0) goes on recording into the round's files; a reset
    refused before the world moves opens no file of its round."""
    monkeypatch.chdir(tmp_path)
    e = CombatEnv()
    e.initial_data.log_ZUV = e.initial_data.log_csv = True
    e.reset()
    for _ in range(20):
        e.update([LEVEL] * 4)
    sizes = _record_files(tmp_path)
    assert len(sizes) == 3 and all(sizes.values())
    with pytest.raises(ValueError, match="^World.time_count = -10: "):
        e.world.time_count = -10   # the next step would land on tick 0, a round's start
    e.world.time_count = 0
    e.update([LEVEL] * 4)
    grown = _record_files(tmp_path)
    assert set(grown) == set(sizes) and all(grown[f] > sizes[f] for f in sizes)
    e.initial_data.control_mode = map(int, "0000")
    with pytest.raises(TypeError, match="^InitialData.control_mode must be a list, not map$"):
        e.reset()
    assert _record_files(tmp_path) == grown


def _board_preset(field, value):
    return lambda e, mp: mp.setattr(e.score_board.game_set.course, field, value)


BOARD_RULES = [  # id, change, message
    ("a field of the board's preset", _board_preset("area_size", "x"),
     "^WVR.area_size must be int, not str$"),
    ("a field of the preset class", lambda e, mp: mp.setattr(Competition.WVR, "area_size", "y"),
     "^WVR.area_size must be int, not str$"),
    ("a field given as a Decimal", _board_preset("init_dis", Decimal("1.5")),
     r"^WVR.init_dis must be int, not decimal.Decimal \(Decimal\('1.5'\)\)$"),
]


@pytest.mark.parametrize("call", ["update", "reset"])
@pytest.mark.parametrize("change, message", [c[1:] for c in BOARD_RULES], ids=[c[0] for c in BOARD_RULES])
def test_the_score_boards_rules_are_read_before_the_world_moves(env, monkeypatch, change, message,
                                                               call):
    epoch, before = counters(env), world_state(env)
    records = [(d.target_index, d.fire, list(d.control_input)) for d in env.datain]
    change(env, monkeypatch)
    with pytest.raises(TypeError, match=message):
        env.update([[0, 1, 0, 0, 0, 1, 1, 1, 1]] * 4) if call == "update" else env.reset()
    assert world_state(env) == before
    if call == "update":
        assert counters(env) == epoch
        assert [(d.target_index, d.fire, list(d.control_input)) for d in env.datain] == records
    else:
        assert counters(env) == (epoch[0] + 1, 0, 0)  # a refused reset's counters advance first
    monkeypatch.undo()
    env.reset()
    env.update([LEVEL] * 4)


# ---- refused when the environment is built --------------------------------------------------

def _subclass(**attributes):
    return type("Custom", (InitialData,), attributes)


def _set_in_init(name, value):
    def __init__(self):
        InitialData.__init__(self)
        setattr(self, name, value)
    return type("Custom", (InitialData,), {"__init__": __init__})


AT_CONSTRUCTION = [  # id, configuration class, error, message
    ("origin NaN", _subclass(originLatitude=math.nan), ValueError, "^originLatitude = nan: "),
    ("origin infinite", _subclass(originLongitude=math.inf), ValueError, "^originLongitude = inf: "),
    ("one blue fighter", _subclass(num_blue=1), ValueError, "^num_blue = 1: a side has exactly 2"),
    ("no red fighter", _subclass(num_red=0), ValueError, "^num_red = 0: "),
    ("three blue fighters", _subclass(num_blue=3), ValueError, "^num_blue = 3: "),
    ("2**31 red fighters", _subclass(num_red=2 ** 31), ValueError, "^num_red = 2147483648: "),
    ("radar range NaN", _subclass(radar_range=math.nan), ValueError, "^radar_range = nan: "),
    ("seeker range NaN", _subclass(missile_mid_seeker_range=math.nan), ValueError,
     "^missile_mid_seeker_range = nan: "),
    ("len_max an int too large", _subclass(len_max=BIG), OverflowError,
     "^InitialData.len_max is out of range: an integer too large for a real number$"),
    ("step_size an int too large", _subclass(step_size=BIG), OverflowError,
     "^InitialData.step_size is out of range: an integer too large for a real number$"),
    ("step_size 1e300", _subclass(step_size=1e300), ValueError,
     r"^step_size = 1e\+300: a step of that many ticks of 0.01 s cannot be counted "
     r"\(at most 9223372036854775807 ticks\)$"),
    ("step_size infinite", _subclass(step_size=math.inf), ValueError, "^step_size = inf: .* cannot be counted"),
    ("step_size of 2**63 ticks", _subclass(step_size=2 ** 63 / 100), ValueError, "cannot be counted"),
    ("step_size NaN", _subclass(step_size=math.nan), ValueError,
     "^step_size = nan: a step must be a number of seconds$"),
    ("step_size below a tick", _subclass(step_size=0.009), ValueError,
     "^step_size must hold at least one tick of 0.01 s, not 0.009$"),
    ("start Mach numbers NaN", _set_in_init("ma", [0.8, math.nan, 0.8, 0.8]), ValueError,
     r"^ma\[1\] = nan: "),
    ("start positions infinite", _set_in_init("NED", [[0, 0, -1e4]] * 3 + [[0, math.inf, 0]]),
     ValueError, r"^NED\[3\]\[1\] = inf: "),
    ("a negative rack", _subclass(missiles_max_close=-1), ValueError,
     "^missiles_max_close = -1: a rack cannot hold a negative number of missiles$"),
    ("a rack above the limit", _subclass(missiles_max_mid=65), ValueError,
     "^missiles_max_mid = 65 is above the rack limit of 64$"),
    ("no medium-range cool-down", _subclass(missile_mid_cd=0), ValueError, "^missile_mid_cd = 0: "),
    ("a cool-down given as a Decimal", _subclass(missile_close_cd=Decimal("100")), TypeError,
     r"^InitialData.missile_close_cd must be int, not decimal.Decimal \(Decimal\('100'\)\)$"),
    ("a hit distance NaN", _subclass(missile_dis=math.nan), ValueError, "^missile_dis = nan: "),
    ("origin beyond the south pole", _subclass(originLatitude=-95), ValueError,
     "^originLatitude = -95.0: a latitude lies within "),
    ("control modes as a map", _set_in_init("control_mode", map(int, "0000")), TypeError,
     "^InitialData.control_mode must be a list, not map$"),
]


@pytest.mark.parametrize("cls, error, message", [c[1:] for c in AT_CONSTRUCTION],
                         ids=[c[0] for c in AT_CONSTRUCTION])
def test_a_configuration_that_cannot_work_is_refused_at_construction(tmp_path, monkeypatch, cls,
                                                                     error, message):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(combat_arena, "InitialData", cls)
    with pytest.raises(error, match=message):
        CombatEnv()


@pytest.mark.parametrize("name, value, message", [
    ("num_red", 3, "^num_red = 3: "),
    ("num_blue", 1, "^num_blue = 1: "),
    ("num_blue", -3, "^num_blue = -3: "),
])
def test_rules_with_other_side_counts_are_refused_when_a_configuration_is_built(monkeypatch, name,
                                                                              value, message):
    monkeypatch.setattr(ScenarioCfg.comp, name, value)
    with pytest.raises(ValueError, match=message):
        InitialData()


def _module_len_max(monkeypatch):
    monkeypatch.setattr(ScenarioCfg, "len_max", BIG)
    InitialData()


def _rules_step_size(monkeypatch):
    try:
        monkeypatch.setattr(ScenarioCfg.comp, "step_size", BIG)
    finally:
        assert ScenarioCfg.comp.step_size == 0.1  # the old value stays


@pytest.mark.parametrize("action, message", [
    (_module_len_max, "^ScenarioCfg.len_max is out of range: an integer too large for a real number$"),
    (_rules_step_size, "^GameSet.step_size is out of range: an integer too large for a real number$"),
], ids=["the module's len_max", "the rules' step_size"])
def test_a_module_or_rules_value_too_large_for_a_real_is_refused(monkeypatch, action, message):
    with pytest.raises(OverflowError, match=message):
        action(monkeypatch)


# ---- counters at their limit ----------------------------------------------------------------

def _world_ticks(value):
    return lambda e: setattr(e.world, "time_count", value)


LIMITS = [  # id, set-up, call, message
    ("reset with the round number at its largest", lambda e: setattr(e, "epoch", TOP), lambda e: e.reset(),
     "^epoch is 9223372036854775807, the largest round number it holds: one more reset would "
     "overflow it$"),
    ("update with the world's tick count at its largest", _world_ticks(TOP),
     lambda e: e.update([[0, 1, 0, 0, 0, 1, 1, 1, 1]] * 4),
     "^world.time_count is 9223372036854775807 and bonfire_lit 10: one more update would carry "
     "the tick count past 9223372036854775807, the largest count it holds$"),
    ("update one tick short of room", _world_ticks(TOP - 9), lambda e: e.update([LEVEL] * 4),
     "^world.time_count is 9223372036854775798 and bonfire_lit 10"),
    ("update with a step of 2**63 - 1 ticks", lambda e: setattr(e, "bonfire_lit", TOP),
     lambda e: e.update([LEVEL] * 4), "^world.time_count is 20 and bonfire_lit 9223372036854775807: "),
    # reset()'s own step starts at tick 0, where such a step fits, and would run for ever.
    ("reset with a step of 2**63 - 1 ticks", lambda e: setattr(e, "bonfire_lit", TOP),
     lambda e: e.reset(),
     r"^bonfire_lit is 9223372036854775807: reset\(\)'s own step and one update after it would "
     r"carry the tick count past 9223372036854775807, the largest count it holds$"),
    ("reset with a step of 2**62 ticks", lambda e: setattr(e, "bonfire_lit", 2 ** 62),
     lambda e: e.reset(), "^bonfire_lit is 4611686018427387904: "),
]


@pytest.mark.parametrize("prepare, call, message", [c[1:] for c in LIMITS], ids=[c[0] for c in LIMITS])
def test_a_counter_at_its_limit_refuses_the_call_before_anything_changes(env, prepare, call, message):
    prepare(env)
    before = counters(env), world_state(env)
    records = [(d.target_index, d.fire, list(d.control_input)) for d in env.datain]
    with pytest.raises(OverflowError, match=message):
        call(env)
    assert (counters(env), world_state(env)) == before
    assert [(d.target_index, d.fire, list(d.control_input)) for d in env.datain] == records


def test_the_tick_count_reaches_its_largest_value_then_refuses(env):
    env.world.time_count = TOP - 10
    env.update([LEVEL] * 4)
    assert env.time_count == env.world.time_count == TOP
    with pytest.raises(OverflowError):
        env.update([LEVEL] * 4)
    assert env.reset() is env.situational_information  # a new round counts from 0 again
    assert counters(env) == (0, 1, 10)


def test_a_world_step_ends_at_the_tick_with_no_room(env):
    w = env.world
    w.time_count = TOP - 3
    with pytest.raises(OverflowError, match="^World.time_count is 9223372036854775807, the largest"):
        w.step(10)
    assert w.time_count == TOP  # the three ticks with room ran
    assert w.step(0) == TOP and w.step(-5) == TOP  # no tick: nothing to refuse
