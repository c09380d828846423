"""The combat environment as a run script drives it: life cycle, command decoding, termination,
record and stream switches, and bad input."""
import math
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from skyrook import combat_arena, ScenarioCfg
from skyrook.combat_arena import CombatEnv

LEVEL = [0, 0.8, 1 / 9, 0, 0, 0, 0, 0, 0]  # 1 g level flight at military power


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    """Runs in an empty folder: the record directory goes there."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def env(in_tmp):
    e = CombatEnv()
    e.initial_data.log_tacview = False
    return e


def files(root):
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, _, fs in os.walk(root) for f in fs)


# ---- life cycle ------------------------------------------------------------------------------

def test_new_environment_reset_and_update(in_tmp):
    e = CombatEnv()
    assert (e.epoch, e.step, e.time_count, e.max_len, e.bonfire_lit) == (-1, 1, 10, 60000, 10)
    assert type(e.bonfire_lit) is int and type(e.max_len) is int
    assert e.view_link is None
    assert e.world.time_count == 10
    # The construction round is recorded by no writer: the ACMI writer skips round -1.
    assert files(in_tmp) == [] and os.path.isdir(e.trace_book.file_dir)
    obs = e.reset()
    assert (e.epoch, e.step, e.time_count) == (0, 1, 10)
    assert obs is e.situational_information and len(obs) == 4
    assert all(type(o).__name__ == "FighterData" for o in obs)
    r = e.update([LEVEL] * 4)
    assert type(r) is tuple and r[:2] == (-1, 2) and r[2] is obs
    assert e.time_count == 20 and obs[0].self_data_dict["step"] == 2
    assert e.update([LEVEL] * 4) is not r
    assert e.reset() is obs and e.reset() is obs
    assert (e.epoch, e.step, e.time_count) == (2, 1, 10)
    assert e.datain is e.datain and len(e.datain) == 4


def test_reset_starts_from_the_initial_state(env):
    env.reset()
    first = dict(env.situational_information[0].self_data_dict)
    for _ in range(20):
        env.update([[0, 1, 1, 1, 0, 0, 0, 0, 0]] * 4)
    env.reset()
    assert env.situational_information[0].self_data_dict == first


def test_copies_taken_at_construction_ignore_later_changes(env):
    env.initial_data.len_max = 100
    env.initial_data.step_size = 0.5
    env.reset()
    assert (env.max_len, env.bonfire_lit, env.time_count) == (60000, 10, 10)


@pytest.mark.parametrize("step_size, ticks", [(0.1, 10), (0.05, 5), (0.2, 20), (0.5, 49), (1.0, 99)])
def test_bonfire_lit_follows_a_configuration_subclass(in_tmp, monkeypatch, step_size, ticks):
    class Slow(ScenarioCfg.InitialData):
        pass
    Slow.step_size = step_size
    monkeypatch.setattr(combat_arena, "InitialData", Slow)
    e = CombatEnv()
    assert type(e.initial_data) is Slow
    assert (e.bonfire_lit, e.time_count) == (ticks, ticks)


@pytest.mark.parametrize("step_size", [0.009, 0.0, -0.1, math.nan, math.inf])
def test_a_step_below_one_tick_is_refused(in_tmp, monkeypatch, step_size):
    class Bad(ScenarioCfg.InitialData):
        pass
    Bad.step_size = step_size
    monkeypatch.setattr(combat_arena, "InitialData", Bad)
    with pytest.raises(ValueError, match="step_size"):
        CombatEnv()


def test_a_subclass_switch_is_seen(in_tmp, monkeypatch):
    class Csv(ScenarioCfg.InitialData):
        log_tacview = False
        log_csv = True
    monkeypatch.setattr(combat_arena, "InitialData", Csv)
    e = CombatEnv()
    assert [os.path.basename(f) for f in files(in_tmp)] == ["csv_NQW_-1.csv"]
    e.initial_data.log_csv = False
    e.reset()
    assert [os.path.basename(f) for f in files(in_tmp)] == ["csv_NQW_-1.csv"]


def test_the_score_board_starts_every_round_from_zero(env):
    sb = env.score_board
    sb.blue_time, sb.red_time, sb.blue_time_mini, sb.red_time_mini = 30, 29, 0.5, 0.4
    sb.is_occupy_done = True
    env.reset()
    # Both sides start outside the area in the WVR course: the built-in step counts nothing.
    assert (sb.blue_time, sb.red_time, sb.blue_time_mini, sb.red_time_mini) == (0, 0, 0, 0)
    assert sb.is_occupy_done is False
    assert env.update([LEVEL] * 4)[0] == -1


# ---- a short match end to end ----------------------------------------------------------------

def test_a_short_match_end_to_end(in_tmp):
    e = CombatEnv()
    e.initial_data.log_ZUV = True
    e.initial_data.log_csv = True
    obs = e.reset()
    code, steps = -1, 0
    while code == -1 and steps < 3000:
        code, step, obs = e.update([LEVEL] * 4)
        steps += 1
    assert step == steps + 1 and e.time_count == 10 * step
    # Head-on at one altitude: the four fighters meet near the origin.
    assert code in (1, 2, 3) and steps < 3000
    assert not all(f.combat_data.survive_info for f in e.world.fighters)
    d = e.trace_book.file_dir
    names = sorted(os.listdir(d))
    assert names == ["csv_NQW_0.csv", "trained_Z_0.txt", "trained_epoch_0.txt"]
    with open(os.path.join(d, "trained_epoch_0.txt"), encoding="utf-8") as f:
        acmi = f.read()
    assert acmi.count("\n#") == step + 1  # the reset's own frame, then one per update
    with open(os.path.join(d, "csv_NQW_0.csv"), newline="") as f:
        assert len(f.read().split("\r\n")) - 2 == step + 1  # the header, one row per frame


# ---- command decode --------------------------------------------------------------------------

def command(target=0, u=(0.8, 1 / 9, 0, 0), fire=0, close=0, mid=0):
    return [0, *u, target, fire, close, mid]


# choice -> (datain target_index, fighter target_index) for fighters 0 and 3
TARGETS = [
    (0, (2, 2), (0, 0)),
    (1, (3, 3), (1, 1)),
    (2, (2, 2), (0, 0)),
    (3, (3, 3), (1, 1)),
    (4, (4, 0), (2, 2)),
    (5, (5, 0), (3, 3)),
    (6, (6, 0), (4, 3)),
    (7, (7, 0), (5, 3)),
    (0.0, (2, 2), (0, 0)),
    (1.0, (3, 3), (1, 1)),
    (2.0, (2, 2), (0, 0)),
    (True, (3, 3), (1, 1)),
    (np.int64(1), (3, 3), (1, 1)),
    (np.float64(5.0), (5, 0), (3, 3)),
    (-1, (-1, 0), (-3, 3)),  # negative: no target, the own index
    (-7, (-7, 0), (-9, 3)),
    (2 ** 53 + 1, (2 ** 53 + 1, 0), (2 ** 53 - 1, 3)),  # exact past the doubles' integers
    (2 ** 70, (2 ** 63 - 1, 0), (2 ** 63 - 3, 3)),  # saturates, no overflow
    (-(2 ** 70), (-(2 ** 63), 0), (-(2 ** 63), 3)),
]


@pytest.mark.parametrize("choice, blue, red", TARGETS, ids=[repr(t[0]) for t in TARGETS])
def test_target_mapping_and_own_index_rule(env, choice, blue, red):
    env.update([command(choice)] * 4)
    for i, want in ((0, blue), (3, red)):
        assert (env.datain[i].target_index, env.world.fighters[i].target_index) == want
        assert type(env.datain[i].target_index) is int


def test_the_decoded_record_is_what_the_fighter_flies(env):
    old = env.datain[1].control_input
    env.update([command(u=(1.5, -2, 0.25, 0), fire=1, close=1.0, mid=0)] * 4)
    rec, f = env.datain[1], env.world.fighters[1]
    assert rec.control_input is f.action.u and rec.control_input is not old
    assert old == [1, 0, 0, 0]  # a record from before keeps its values
    # The world clamps the shared record in place, keeping each item's kind.
    assert rec.control_input == [1.0, -1, 0.25, 0] and repr(rec.control_input) == "[1.0, -1, 0.25, 0]"
    assert (rec.fire, rec.missile_fire_close, rec.missile_fire_mid) == (1, 1.0, 0)
    assert type(rec.missile_fire_close) is float and type(rec.fire) is int
    assert (f.action.fire_gun, f.action.fire_missile_mid) == (1, 0)
    kept = rec.control_input
    env.update([command()] * 4)
    assert rec.control_input is not kept and kept == [1.0, -1, 0.25, 0]


@pytest.mark.parametrize("ctrl", [
    pytest.param([command(1) + [9]] * 4, id="ten-item agent lists"),
    pytest.param([command(1)] * 4 + [["not", "read"]], id="five vectors"),
    pytest.param([tuple(command(1))] * 4, id="tuples"),
    pytest.param(np.array([command(1)] * 4, dtype=float), id="numpy rows"),
    pytest.param(tuple(np.array(command(1), dtype=np.int32) for _ in range(4)), id="int32 rows"),
])
def test_any_indexable_command_vectors(env, ctrl):
    code, step, _ = env.update(ctrl)
    assert (code, step) == (-1, 2)
    assert [env.world.fighters[i].target_index for i in range(4)] == [3, 3, 1, 1]
    assert env.datain[0].control_input == [ctrl[0][k] for k in range(1, 5)]


def snapshot(e):
    return (e.step, e.time_count, e.world.time_count,
            [dict(o.self_data_dict) for o in e.situational_information],
            [(f.target_index, list(f.action.u), f.action.fire_gun) for f in e.world.fighters])


def test_a_short_vector_fails_before_anything_moves(env):
    env.update([command(1, fire=0, close=0, mid=0)] * 4)
    before = snapshot(env)
    bad = [command(0, fire=1, close=1, mid=1), command(0, fire=1, close=1)[:8],
           command(0, fire=1, close=1, mid=1), command(0, fire=1, close=1, mid=1)]
    with pytest.raises(IndexError):
        env.update(bad)
    assert snapshot(env) == before
    assert env.datain[0].target_index == 2 and env.datain[0].missile_fire_mid == 1
    d1 = env.datain[1]  # written up to the missing item
    assert (d1.target_index, d1.fire, d1.missile_fire_close, d1.missile_fire_mid) == (2, 1, 1, 0)
    assert env.datain[2].target_index == 1  # not reached
    with pytest.raises(IndexError):
        env.update([command()] * 3)
    assert snapshot(env) == before
    assert env.update([command()] * 4)[1] == before[0] + 1


@pytest.mark.parametrize("bad, item", [
    ("1", 5), (None, 5), (1.5, 5), (math.nan, 5), (math.inf, 5), ([1], 5),
    ("0.8", 1), (None, 4), (b"1", 6), ({}, 7), (1j, 8), ([0], 2),
], ids=lambda v: repr(v))
def test_bad_items_raise_type_error_before_the_world_moves(env, bad, item):
    before = snapshot(env)
    v = command()
    v[item] = bad
    with pytest.raises(TypeError):
        env.update([command(), command(), v, command()])
    assert snapshot(env) == before


@pytest.mark.parametrize("ctrl", [None, 5, "abcd", [None] * 4, [5] * 4, {0: 1}],
                         ids=repr)
def test_wrong_containers_are_python_errors(env, ctrl):
    before = snapshot(env)
    with pytest.raises((TypeError, IndexError, KeyError)):
        env.update(ctrl)
    assert snapshot(env) == before


# ---- bad settings, bad commands and interruption ---------------------------------------------

def _vectors_with(item, value):
    v = command()
    v[item] = value
    return [command(), v, command(), command()]


FRONT_END_ERRORS = [  # id, set-up, failing call, error, message, command records untouched
    ("three command vectors", None, lambda e: e.update([command()] * 3), IndexError,
     r"^ctrl_data has no command vector for fighter 3 \(Red_1\): 4 are needed, one per fighter, "
     r"each of nine items \(item 0 unused\)$", False),
    ("vectors that forget item 0", None, lambda e: e.update([command()[1:]] * 4), IndexError,
     r"^the command vector of fighter 0 \(Blue_0\) has no item 8: a command vector needs nine items "
     r"\(item 0 unused\)$", False),
    ("an integer too large for a real trigger", None, lambda e: e.update(_vectors_with(6, 10 ** 400)),
     OverflowError, r"^gun \(item 6\) of fighter 1 \(Blue_1\) is out of range", False),
    ("an integer too large for a real control input", None,
     lambda e: e.update(_vectors_with(2, -10 ** 400)), OverflowError,
     r"^u1 \(item 2\) of fighter 1 \(Blue_1\) is out of range", False),
    ("NaN assigned to max_len", None, lambda e: setattr(e, "max_len", math.nan), ValueError,
     r"^max_len must be a number of ticks \(inf for no time limit\), not nan$", True),
    ("update with step at its largest value", lambda e: setattr(e, "step", 2 ** 63 - 1),
     lambda e: e.update([command(1, fire=1, close=1)] * 4), OverflowError,
     "^step is 9223372036854775807, the largest count it holds", True),
]


@pytest.mark.parametrize("prepare, call, error, message, records_kept",
                         [c[1:] for c in FRONT_END_ERRORS], ids=[c[0] for c in FRONT_END_ERRORS])
def test_front_end_errors_say_where_and_change_nothing(env, prepare, call, error, message,
                                                       records_kept):
    if prepare:
        prepare(env)
    before = snapshot(env), env.max_len
    records = [(d.target_index, d.fire, d.missile_fire_close, list(d.control_input)) for d in env.datain]
    with pytest.raises(error, match=message):
        call(env)
    assert (snapshot(env), env.max_len) == before
    if records_kept:
        assert [(d.target_index, d.fire, d.missile_fire_close, list(d.control_input))
                for d in env.datain] == records


def test_step_one_below_its_largest_value_still_updates_once(env):
    """The step count's last value is reached by a whole update; only the update after it is
    refused, before anything moves."""
    env.step = 2 ** 63 - 2
    code, step, obs = env.update([LEVEL] * 4)
    assert (code, step, env.step, env.time_count) == (-1, 2 ** 63 - 1, 2 ** 63 - 1, 20)
    # The observation shows the count exactly, not rounded through a real.
    assert [o.self_data_dict["step"] for o in obs] == [2 ** 63 - 1] * 4
    before = snapshot(env)
    with pytest.raises(OverflowError, match="^step is 9223372036854775807, the largest count it holds"):
        env.update([LEVEL] * 4)
    assert snapshot(env) == before


def test_round_number_one_below_its_largest_value_still_resets_once(env):
    """The round number's last value is reached by a whole reset; only the reset after it is
    refused, before anything changes."""
    env.epoch = 2 ** 63 - 2
    obs = env.reset()
    assert (env.epoch, env.step, env.time_count) == (2 ** 63 - 1, 1, 10)
    assert len(obs) == 4
    env.update([LEVEL] * 4)
    before = env.epoch, snapshot(env), [list(f.state.ned_Pos) for f in env.world.fighters]
    with pytest.raises(OverflowError, match="^epoch is 9223372036854775807, the largest round number"):
        env.reset()
    assert (env.epoch, snapshot(env), [list(f.state.ned_Pos) for f in env.world.fighters]) == before


class MovesCounters:
    """A command item whose conversion to a real runs the caller's code first."""

    def __init__(self, move):
        self.move = move

    def __float__(self):
        self.move()
        return 0.5


# (id, what the item's conversion does, the error's message)
COUNTERS_MOVED_WHILE_READING = [
    ("step to its largest value", lambda e: setattr(e, "step", 2 ** 63 - 1),
     "^step is 9223372036854775807, the largest count it holds"),
    ("the tick count next to its largest value", lambda e: setattr(e.world, "time_count", 2 ** 63 - 5),
     "^world.time_count is 9223372036854775803 and bonfire_lit 10: one more update would carry"),
]


@pytest.mark.parametrize("name, move, message", COUNTERS_MOVED_WHILE_READING,
                         ids=[c[0] for c in COUNTERS_MOVED_WHILE_READING])
def test_counters_moved_while_the_commands_are_read_are_refused_before_the_world_moves(
        env, name, move, message):
    vectors = [list(LEVEL) for _ in range(4)]
    vectors[2][3] = MovesCounters(lambda: move(env))
    env.update([LEVEL] * 4)
    positions = [list(f.state.ned_Pos) for f in env.world.fighters]
    with pytest.raises(OverflowError, match=message):
        env.update(vectors)
    assert [list(f.state.ned_Pos) for f in env.world.fighters] == positions
    assert env.step in (2, 2 ** 63 - 1) and env.time_count == 20


class FailingFloat:
    """A number type whose own conversion fails: its error is the caller's, not a TypeError."""

    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error


class FailingIndex(FailingFloat):
    def __index__(self):
        raise self.error


# (id, fighter, item, value, error, message): every kind of bad item names the item and the fighter
BAD_ITEMS = [
    ("u1 whose conversion is interrupted", 2, 2, FailingFloat(KeyboardInterrupt()), KeyboardInterrupt, ""),
    ("short_range whose __index__ fails", 1, 7, FailingIndex(ZeroDivisionError("its own fault")),
     ZeroDivisionError, "its own fault"),
    ("u0 from a text", 3, 1, "x", TypeError,
     r"u0 \(item 1\) of fighter 3 \(Red_1\) must be a number \(int or float\), not str"),
    ("u3 from a list", 0, 4, [1], TypeError,
     r"u3 \(item 4\) of fighter 0 \(Blue_0\) must be a number \(int or float\), not list"),
    ("u1 too large for a real", 1, 2, -10 ** 400, OverflowError,
     r"u1 \(item 2\) of fighter 1 \(Blue_1\) is out of range: an integer too large for a real number"),
    ("target with a fraction", 2, 5, 2.5, TypeError,
     r"target \(item 5\) of fighter 2 \(Red_0\) must be a whole number, not 2\.5"),
    ("target NaN", 3, 5, math.nan, TypeError,
     r"target \(item 5\) of fighter 3 \(Red_1\) must be a whole number, not nan"),
    ("target from a text", 1, 5, "1", TypeError,
     r"target \(item 5\) of fighter 1 \(Blue_1\) must be a number \(int or float\), not str"),
    ("gun from bytes", 3, 6, b"1", TypeError,
     r"gun \(item 6\) of fighter 3 \(Red_1\) must be a number \(int or float\), not bytes"),
    ("gun too large for a real", 2, 6, 2 ** 1024, OverflowError,
     r"gun \(item 6\) of fighter 2 \(Red_0\) is out of range: an integer too large for a real number"),
    ("medium_range too large for a real", 3, 8, -10 ** 400, OverflowError,
     r"medium_range \(item 8\) of fighter 3 \(Red_1\) is out of range: an integer too large for a real "
     r"number"),
    ("medium_range from None", 2, 8, None, TypeError,
     r"medium_range \(item 8\) of fighter 2 \(Red_0\) must be a number \(int or float\), not NoneType"),
]
# bad item -> how many fields of its fighter's record (control_input, target_index, fire,
# missile_fire_close, missile_fire_mid) are written before it is read
WRITTEN_BEFORE = {1: 0, 2: 0, 3: 0, 4: 0, 5: 0, 6: 2, 7: 3, 8: 4}


def record(d):
    return [list(d.control_input), d.target_index, d.fire, d.missile_fire_close, d.missile_fire_mid]


@pytest.mark.parametrize("fighter, item, value, error, message", [c[1:] for c in BAD_ITEMS],
                         ids=[c[0] for c in BAD_ITEMS])
def test_a_bad_item_names_the_fighter_and_changes_only_the_records_before_it(
        env, fighter, item, value, error, message):
    env.update([command(1)] * 4)
    before, old = snapshot(env), [record(d) for d in env.datain]
    new = command(0, u=(0.5, 0.25, -0.5, 0.75), fire=1, close=1, mid=1)
    vectors = [list(new) for _ in range(4)]
    vectors[fighter][item] = value
    with pytest.raises(error, match="^" + message + "$"):
        env.update(vectors)
    assert snapshot(env) == before
    k = WRITTEN_BEFORE[item]
    for i, d in enumerate(env.datain):
        decoded = [list(new[1:5]), 2 if i < 2 else 0, 1, 1, 1]
        want = decoded if i < fighter else decoded[:k] + old[i][k:] if i == fighter else old[i]
        assert record(d) == want, f"fighter {i}"
        # A record given a new control input no longer holds the list its fighter flies.
        flies_it = d.control_input is env.world.fighters[i].action.u
        assert flies_it == (i > fighter or (i == fighter and k == 0)), f"fighter {i}"
    assert env.update([new] * 4)[1] == before[0] + 1
    assert [record(d) for d in env.datain] == [[list(new[1:5]), t, 1, 1, 1] for t in (2, 2, 0, 0)]


# Ints that a double rounds and the ends of the 64-bit range
EXACT_INTS = [2 ** 53 + 1, -(2 ** 53) - 1, 2 ** 63 - 1, -(2 ** 63)]


def trigger_and_limit_attributes(env):
    """(object, attribute, the name its errors give) of every int kept exactly."""
    a, d = env.world.fighters[2].action, env.datain[2]
    return [(a, "fire_gun", "ControlAction.fire_gun"), (a, "fire_missile", "ControlAction.fire_missile"),
            (a, "fire_missile_mid", "ControlAction.fire_missile_mid"), (d, "fire", "FighterDataIn.fire"),
            (d, "missile_fire_close", "FighterDataIn.missile_fire_close"),
            (d, "missile_fire_mid", "FighterDataIn.missile_fire_mid"), (env, "max_len", "max_len"),
            (env.initial_data, "len_max", "InitialData.len_max")]


@pytest.mark.parametrize("value", EXACT_INTS, ids=str)
def test_triggers_and_round_limits_keep_a_64_bit_int_exactly(env, value):
    env.update([command(fire=value, close=value, mid=value)] * 4)
    d, a = env.datain[2], env.world.fighters[2].action
    for got in (d.fire, d.missile_fire_close, d.missile_fire_mid, a.fire_gun, a.fire_missile,
                a.fire_missile_mid):
        assert got == value and type(got) is int
    for obj, name, _ in trigger_and_limit_attributes(env):
        setattr(obj, name, value)
        got = getattr(obj, name)
        assert got == value and type(got) is int, name


# Ints beyond 64 bits, and the int of the double each is held as
BEYOND_64_BITS = [(2 ** 63, 2 ** 63), (-(2 ** 63) - 1, -(2 ** 63)), (10 ** 30, int(float(10 ** 30))),
                  (2 ** 64 + 1, 2 ** 64)]


@pytest.mark.parametrize("value, held", BEYOND_64_BITS, ids=[str(c[0]) for c in BEYOND_64_BITS])
def test_an_int_beyond_64_bits_is_held_as_its_real_and_reads_back_as_an_int(env, value, held):
    env.update([command(fire=value, close=value, mid=value)] * 4)
    for got in (env.datain[2].fire, env.world.fighters[2].action.fire_missile_mid):
        assert got == held and type(got) is int
    for obj, name, _ in trigger_and_limit_attributes(env):
        setattr(obj, name, value)
        got = getattr(obj, name)
        assert got == held and type(got) is int, name


def test_an_int_too_large_for_a_real_is_refused_naming_the_attribute(env):
    for obj, name, shown in trigger_and_limit_attributes(env):
        kept = getattr(obj, name)
        with pytest.raises(OverflowError, match=rf"^{shown} is out of range: an integer too large for a "
                                                r"real number$"):
            setattr(obj, name, 10 ** 400)
        assert getattr(obj, name) == kept


def _len_max_in_subclass(monkeypatch, value):
    class Limited(ScenarioCfg.InitialData):
        log_tacview = False
    Limited.len_max = value
    monkeypatch.setattr(combat_arena, "InitialData", Limited)


def _len_max_in_module(monkeypatch, value):
    monkeypatch.setattr(ScenarioCfg, "len_max", value)


@pytest.mark.parametrize("set_limit, owner", [(_len_max_in_subclass, "InitialData"),
                                              (_len_max_in_module, "ScenarioCfg")],
                         ids=["subclass", "module value"])
def test_the_round_limit_is_copied_exactly_at_construction(in_tmp, monkeypatch, set_limit, owner):
    set_limit(monkeypatch, 2 ** 53 + 1)
    e = CombatEnv()
    assert e.max_len == 2 ** 53 + 1 and type(e.max_len) is int
    set_limit(monkeypatch, 10 ** 20)  # beyond 64 bits: held as its real, a limit never reached
    assert CombatEnv().max_len == int(float(10 ** 20))
    set_limit(monkeypatch, 10 ** 400)
    with pytest.raises(OverflowError, match=rf"^{owner}.len_max is out of range: an integer too large"):
        CombatEnv()


def test_a_nan_round_limit_is_refused_at_construction(in_tmp, monkeypatch):
    class Endless(ScenarioCfg.InitialData):
        log_tacview = False
        len_max = math.nan
    monkeypatch.setattr(combat_arena, "InitialData", Endless)
    with pytest.raises(ValueError,
                       match=r"^len_max must be a number of ticks \(inf for no time limit\), not nan$"):
        CombatEnv()


def _inf_in_subclass(monkeypatch):
    class Endless(ScenarioCfg.InitialData):
        log_tacview = False
        len_max = math.inf
    monkeypatch.setattr(combat_arena, "InitialData", Endless)


def _inf_in_module(monkeypatch):
    monkeypatch.setattr(ScenarioCfg, "len_max", math.inf)


@pytest.mark.parametrize("set_limit", [_inf_in_subclass, _inf_in_module], ids=["subclass", "module value"])
def test_an_infinite_len_max_is_taken_at_construction(in_tmp, monkeypatch, set_limit):
    set_limit(monkeypatch)
    e = CombatEnv()
    assert e.max_len == math.inf and e.initial_data.len_max == math.inf
    e.world.time_count = 10 ** 15
    assert e.update([LEVEL] * 4)[0] == -1


def test_an_infinite_round_limit_means_no_time_limit(env):
    env.max_len = math.inf
    env.world.time_count = 10 ** 15
    assert env.update([LEVEL] * 4)[0] == -1 and env.max_len == math.inf
    env.max_len = -math.inf
    assert env.update([LEVEL] * 4)[0] == 0


_LONG_UPDATE = """
import signal
import time
signal.signal(signal.SIGINT, signal.default_int_handler)  # even if started with SIGINT ignored
from skyrook.combat_arena import CombatEnv
e = CombatEnv()
e.initial_data.log_tacview = False
e.bonfire_lit = 10 ** 7
print("ready", flush=True)
try:
    e.update([[0, 0.8, 1 / 9, 0, 0, 0, 0, 0, 0]] * 4)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", e.step, e.time_count, e.world.time_count,
          e.situational_information[0].self_data_dict["step"], flush=True)
"""


def test_ctrl_c_stops_a_long_update(tmp_path):
    """A SIGINT during an update of ten million ticks ends it within a second or two, as an
    error of the world step: the ticks run stay run, step and time_count stay as they were.
    A child that is still running 5 s after the signal has not seen it: it is killed and the
    test fails there, long before the ticks would have run out."""
    build = os.environ.get("SKYROOK_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    child_env = dict(os.environ, PYTHONPATH=os.path.abspath(os.path.join(build, "python")))
    child = subprocess.Popen([sys.executable, "-c", _LONG_UPDATE], cwd=tmp_path, env=child_env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.3)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        try:
            out, err = child.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            pytest.fail("the update was still running 5 s after SIGINT", pytrace=False)
        waited = time.monotonic() - sent
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    words = out.split()
    assert words[:1] == ["interrupted"], err
    assert waited < 2.5
    step, time_count, world_ticks, observed_step = map(int, words[1:])
    assert (step, time_count, observed_step) == (1, 10, 1)
    assert 10 < world_ticks < 10 + 10 ** 7 and (world_ticks - 10) % 1000 == 0


# ---- triggers --------------------------------------------------------------------------------

def gun_scene(e):
    """Blue 0 level at 5 km with red 2 600 m ahead on its nose line: the gun locks on in the
    first tick, the radar and the first short-range seeker see the target."""
    d = e.initial_data
    d.NED[0], d.orientation[0] = [0, 0, -5000], 0
    e.reset()
    pitch = e.world.fighters[0].fc_data.fPitchAngle
    d.NED[2], d.orientation[2] = [600, 0, -5000 - 600 * math.tan(math.radians(pitch))], 0
    e.reset()
    e.update([command(0)] * 4)  # target choice 0: blue 0 aims at red 2
    return e.world.fighters[0]


TRIGGERS = [  # id, trigger value, the gun fires, short-range launches
    ("real 0.5: gun, no launch", 0.5, True, 0),
    ("real 1.0: gun and launch", 1.0, True, 1),
    ("int 1: gun and launch", 1, True, 1),
    ("real 0.0: nothing", 0.0, False, 0),
    ("int 2: gun, no launch", 2, True, 0),
]


@pytest.mark.parametrize("via", ["update", "assignment"])
@pytest.mark.parametrize("value, fires, launches", [t[1:] for t in TRIGGERS], ids=[t[0] for t in TRIGGERS])
def test_a_trigger_holds_the_number_given(env, via, value, fires, launches):
    f = gun_scene(env)
    if via == "update":
        env.update([command(0, fire=value, close=value, mid=value)] * 4)
        rec = env.datain[0]
        for got in (rec.fire, rec.missile_fire_close, rec.missile_fire_mid):
            assert got == value and type(got) is type(value)
    else:
        f.action.fire_gun, f.action.fire_missile, f.action.fire_missile_mid = value, value, value
        assert (f.action.fire_gun, f.action.fire_missile, f.action.fire_missile_mid) == (value,) * 3
        env.world.step(env.bonfire_lit)
    assert f.action.discrete_c == 2
    assert (f.combat_data.left_bullet < 20, f.missiles_close_count) == (fires, launches)
    assert f.missiles_close[0].launch_num == launches
    for got in (f.action.fire_gun, f.action.fire_missile_mid):  # no medium-range rack here
        assert got == value and type(got) is type(value)
    # A launch takes the command; a command that launches nothing stays as given.
    want = 0 if launches else value
    assert f.action.fire_missile == want and type(f.action.fire_missile) is type(want)


@pytest.mark.parametrize("bad", ["1", None, b"1", [1], 1j], ids=repr)
def test_a_trigger_that_is_no_number_is_refused(env, bad):
    a = env.world.fighters[0].action
    for name in ("fire_gun", "fire_missile", "fire_missile_mid"):
        with pytest.raises(TypeError, match=rf"^ControlAction.{name} must be a number \(int or float\), not "):
            setattr(a, name, bad)
        assert getattr(a, name) == 0


# ---- termination -----------------------------------------------------------------------------

def set_scene(e, alive, flying=(), time_count=100, occupied=False):
    """Survival flags, missiles in flight (fighter, rack, slot, state), clock and area flag."""
    for f, a in zip(e.world.fighters, alive):
        f.combat_data.survive_info = a
    for fi, rack, k, state in flying:
        getattr(e.world.fighters[fi], rack)[k].state = state
    e.time_count = time_count
    e.score_board.is_occupy_done = occupied


JUDGE = [  # name, alive, missiles, time_count, area flag, code
    ("running", (True, False, False, True), (), 100, False, -1),
    ("blue down, red missile in flight", (False, False, True, True),
     ((2, "missiles_close", 0, 1.0),), 100, False, -1),
    ("blue down, a dead blue fighter's missile in flight", (False, False, True, True),
     ((0, "missiles_close", 3, 1),), 100, False, -1),
    ("blue down, missile in flight, past the limit", (False, False, True, True),
     ((2, "missiles_close", 0, 1.0),), 59999, False, 0),
    ("blue down, missiles hit, lost or on the rail", (False, False, True, True),
     ((2, "missiles_close", 0, 2.0), (2, "missiles_close", 1, 4.0), (3, "missiles_close", 0, 0.0)),
     100, False, 1),
    ("blue down at the time limit", (False, False, True, True), (), 60000, False, 1),
    ("red down", (True, True, False, False), (), 100, False, 2),
    ("red down, a blue missile in flight", (True, True, False, False),
     ((0, "missiles_close", 0, 1.0),), 100, False, -1),
    ("all down, missiles in flight", (False, False, False, False),
     ((1, "missiles_close", 0, 1.0),), 100, False, 3),
    ("all down, no missile in flight", (False, False, False, False), (), 100, False, 3),
    ("red down and the area held", (True, True, False, False), (), 100, True, 4),
    ("time limit", (True, True, True, True), (), 59999, False, 0),
    ("one tick before the limit", (True, True, True, True), (), 59998, False, -1),
]


@pytest.mark.parametrize("alive, flying, tc, occupied, code", [j[1:] for j in JUDGE],
                         ids=[j[0] for j in JUDGE])
def test_terminal_judge(env, alive, flying, tc, occupied, code):
    set_scene(env, alive, flying, tc, occupied)
    assert env._terminal_judge() == code
    assert env._terminal_judge() == code  # changes nothing


def test_time_limit_first_reported_at_the_rounds_6000th_update(env):
    env.world.time_count = 59980  # the round's 5998th update is next
    assert env.update([LEVEL] * 4)[0] == -1 and env.time_count == 59990
    code, step, _ = env.update([LEVEL] * 4)
    assert (code, env.time_count) == (0, 60000)
    assert env.update([LEVEL] * 4)[0] == 0  # the environment keeps simulating


# ---- record and stream switches --------------------------------------------------------------

class FakeStreamer:
    def __init__(self):
        self.sent = []

    def send_data_render(self, env):
        self.sent.append(("acmi", env.step, env.time_count))

    def send_data_ZUV(self, env):
        self.sent.append(("zuv", env.step, env.time_count))


def test_all_switches_off_write_and_send_nothing(in_tmp):
    e = CombatEnv()
    e.initial_data.log_tacview = False
    e.view_link = FakeStreamer()
    e.reset()
    for _ in range(3):
        e.update([LEVEL] * 4)
    assert files(in_tmp) == [] and e.view_link.sent == []


@pytest.mark.parametrize("zuv, tacview, frame, record", [
    (True, False, "zuv", "trained_Z_0.txt"),
    (True, True, "zuv", "trained_Z_0.txt"),
    (False, False, "acmi", None),
    (False, True, "acmi", "trained_epoch_0.txt"),
])
def test_log_zuv_picks_the_frame_kind(in_tmp, zuv, tacview, frame, record):
    e = CombatEnv()
    s = FakeStreamer()
    e.initial_data.tcp_use, e.initial_data.log_ZUV, e.initial_data.log_tacview = True, zuv, tacview
    e.view_link = s
    e.reset()
    e.update([LEVEL] * 4)
    # The streamer sees the new time_count with the step not yet counted.
    assert s.sent == [(frame, 0, 10), (frame, 1, 20)]
    names = [os.path.basename(f) for f in files(in_tmp)]
    assert (record in names) if record else names == []


@pytest.mark.parametrize("link", [None, "a text", FakeStreamer], ids=["None", "no sender", "class"])
def test_tcp_use_without_a_streamer(env, link):
    env.view_link = link
    env.initial_data.tcp_use = True
    before = snapshot(env)
    with pytest.raises((RuntimeError, AttributeError, TypeError)) as err:
        env.update([LEVEL] * 4)
    if link is None:
        assert err.type is RuntimeError
        assert str(err.value) == "tcp_use is set but view_link holds no connected streamer"
    # The world has stepped and time_count is new; step is not counted, observations not rebuilt.
    assert (env.step, env.time_count, env.world.time_count) == (before[0], 20, 20)
    assert [dict(o.self_data_dict) for o in env.situational_information] == before[3]
    env.initial_data.tcp_use = False
    assert env.update([LEVEL] * 4)[1] == before[0] + 1


def test_unconnected_system_streamer_is_refused(env):
    TcpRender = type("TcpRender", (FakeStreamer,), {})  # the system's class before _initial_tcp
    env.view_link = TcpRender()
    env.initial_data.tcp_use = True
    with pytest.raises(RuntimeError, match="no connected streamer"):
        env.update([LEVEL] * 4)
    env.view_link.new_client_socket = object()
    env.update([LEVEL] * 4)
    assert env.view_link.sent == [("acmi", 1, 30)]


def test_view_link_holds_any_object(env):
    for v in (None, 5, "x", FakeStreamer()):
        env.view_link = v
        assert env.view_link is v


def test_module_names_in_order_and_documentation_texts():
    order = ["World", "TraceBook", "TcpRender", "AgentGate", "ScoreBoard", "num_fighter",
             "InitialData", "FighterDataIn", "FighterData", "CombatEnv"]
    names = [n for n in vars(combat_arena) if n in order]
    assert names == [n for n in order if hasattr(combat_arena, n)]
    assert {"World", "TraceBook", "ScoreBoard", "InitialData", "FighterData"} <= set(names)
    assert combat_arena.num_fighter == 4
    assert CombatEnv.__doc__ == "与仿真对抗的世界环境相关的类"
    assert CombatEnv.reset.__doc__ == "重置函数，应在每轮对抗开始前调用"
    assert CombatEnv.update.__doc__ == "回合更新函数"
    assert CombatEnv._terminal_judge.__doc__.startswith("判断是否满足终止条件")


def test_objects_reached_through_the_environment_keep_it_alive(in_tmp):
    import gc
    held = [CombatEnv().score_board.world, CombatEnv().score_board.fighter_red1,
            CombatEnv().world.fighters[2], CombatEnv().trace_book, CombatEnv().datain[0],
            CombatEnv().situational_information[1]]
    gc.collect()
    assert held[0].time_count == 10 and held[1].index == 3 and held[2].index == 2
    assert os.path.isdir(held[3].file_dir) and held[4].target_index == 2
    assert held[5].self_data_dict["step"] == 1
