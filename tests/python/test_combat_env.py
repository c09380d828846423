"""The combat environment as a run script drives it: life cycle, command decoding, termination,
record and stream switches, and bad input."""
import math
import os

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
