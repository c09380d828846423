"""A careless run script: values of the wrong type or range given to the package's typed
attributes and arguments. Each one gets a clear error that names what was wrong, never
pybind11's generic argument dump, a crash or a hang."""
import signal
from decimal import Decimal

import numpy as np
import pytest

from conftest import hang_backstop
from skyrook.basic import ActorKit, MsgCodec
from skyrook.combat_arena import CombatEnv


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    """One environment for the module, run in a folder of its own: the cases that start a round
    write its record files there."""
    import os
    here = os.getcwd()
    os.chdir(tmp_path_factory.mktemp("hostile"))
    try:
        yield CombatEnv()
    finally:
        os.chdir(here)


def _set(target, name, value):
    def run(env):
        setattr(target(env), name, value)
    return run


class _Stop(Exception):
    pass


def _huge_step_stopped_by_a_signal(env):
    """A run script asks the world for 2**70 ticks, then the user presses Ctrl-C (here a timer
    signal whose handler raises): the handler's error ends the step. A step that never looks
    at signals would run for ever, and no Python code could stop it: the run then ends 10 s
    later with every thread's traceback."""
    def stop(*_):
        raise _Stop("stopped by the signal")
    old = signal.signal(signal.SIGALRM, stop)
    try:
        env.reset()
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        with hang_backstop(10):
            env.world.step(2**70)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)


# (case, action on the environment, error, message)
CASES = [
    ("environment counter from a text", _set(lambda e: e, "bonfire_lit", "10"),
     TypeError, "CombatEnv.bonfire_lit must be int, not str"),
    ("score board int out of range", _set(lambda e: e.score_board, "blue_time", 2**70),
     OverflowError, "ScoreBoard.blue_time is out of range: 1180591620717411303424"),
    ("score board real from None", _set(lambda e: e.score_board, "red_time_mini", None),
     TypeError, r"ScoreBoard.red_time_mini must be a real number \(int or float\), not NoneType"),
    ("score board flag from a text", _set(lambda e: e.score_board, "is_occupy_done", "yes"),
     TypeError, "ScoreBoard.is_occupy_done must be bool, not str"),
    ("world origin from a list", _set(lambda e: e.world, "originLatitude", [1, 2]),
     TypeError, r"World.originLatitude must be a real number \(int or float\), not list"),
    ("optional target from a text", _set(lambda e: e.world.fighters[0], "target_index", "2"),
     TypeError, "FighterAgent.target_index must be int or None, not str"),
    ("optional target out of range",
     _set(lambda e: e.world.fighters[0].missiles_close[0], "target_index", -2**70),
     OverflowError, "MissileAgent.target_index is out of range"),
    ("fighter record from another record",
     _set(lambda e: e.world.fighters[0], "combat_data", MsgCodec.OutMsg()),
     TypeError, "FighterAgent.combat_data must be CombatMsg, not .*OutMsg"),
    ("combat number from a text", _set(lambda e: e.world.fighters[0].combat_data, "bloods", "x"),
     TypeError, r"CombatMsg.bloods must be a real number \(int or float\), not str"),
    ("flight record field from None", _set(lambda e: e.world.fighters[0].fc_data, "fMass", None),
     TypeError, r"OutMsg.fMass must be a real number \(int or float\), not NoneType"),
    ("action trigger from a text", _set(lambda e: e.world.fighters[0].action, "fire_gun", "1"),
     TypeError, r"^ControlAction.fire_gun must be a number \(int or float\), not str$"),
    ("radar range from a text", _set(lambda e: e.world.fighters[0].radar, "radar_range", "far"),
     TypeError, "Radar.radar_range must be"),
    ("pool member from a number", _set(lambda e: e.world.all_init, "initData_0", 1),
     TypeError, "MultiInitMsg.initData_0 must be InitMsg, not int"),
    ("configuration int out of range", _set(lambda e: e.initial_data, "epoch_max", 2**70),
     OverflowError, "InitialData.epoch_max is out of range"),
    ("occupation test of no fighter", lambda e: e.score_board._is_occupy(None),
     TypeError, "fighter must be FighterAgent, not NoneType"),
    ("missile step for a radar", lambda e: e.world.fighters[0].missiles_close[0].missile_update_single(
        e.world.fighters[0].radar), TypeError, "fighter must be FighterAgent, not .*Radar"),
    ("mid-range guidance for a text",
     lambda e: ActorKit.MissileAgentMid(0, e.initial_data).missile_update_midcourse_guidance(
         "f", e.world.fighters),
     TypeError, "fighter must be FighterAgent, not str"),
    ("huge tick count stopped by a signal", _huge_step_stopped_by_a_signal,
     _Stop, "stopped by the signal"),
    ("observation command target from a text", _set(lambda e: e.datain[0], "target_index", "1"),
     TypeError, "FighterDataIn.target_index must be int, not str"),
    ("score board int from a whole Decimal", _set(lambda e: e.score_board, "blue_time", Decimal("2")),
     TypeError, r"^ScoreBoard.blue_time must be int, not decimal.Decimal \(Decimal\('2'\)\)$"),
    ("optional target from a float array", _set(lambda e: e.world.fighters[0], "target_index", np.array(1.0)),
     TypeError, r"^FighterAgent.target_index must be int or None, not numpy.ndarray \(array\(1.\)\)$"),
]


@pytest.mark.parametrize("action, error, message", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_a_careless_caller_gets_a_clear_error(env, action, error, message):
    with pytest.raises(error, match=message) as info:
        action(env)
    assert "incompatible function arguments" not in str(info.value)
    assert "Unable to cast" not in str(info.value)


def test_a_value_of_the_right_type_still_sets(env):
    sb = env.score_board
    sb.blue_time, sb.red_time_mini, env.world.fighters[1].target_index = 7, 0.25, None
    assert (sb.blue_time, sb.red_time_mini, env.world.fighters[1].target_index) == (7, 0.25, None)
