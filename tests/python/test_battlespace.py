"""skyrook.basic.BattleSpace as a run script sees it: the module's names, a world's attributes
and the views it shares with the fighter pool, the phases driven one at a time, and the errors
that bad input from a script gets."""
import ctypes
import math
import os

import numpy as np
import pytest

import skyrook
from skyrook import ScenarioCfg
from skyrook.basic import BattleSpace, MsgCodec
from skyrook.utils import GeoFrames

MODULE_NAMES = ["np", "MultiInitMsg", "MultiOutMsg", "MultiErrorMsg", "CombatMsg",
                "fighters_max_num", "ControlMode", "ControlAction", "wgs84ToNED", "ned_to_wgs84",
                "fighter_str", "missiles_max_close", "missiles_max_mid", "FighterAgent",
                "Control_Mode_Dict", "World"]


def new_world(fully_combat=False):
    d = ScenarioCfg.InitialData()
    d.fully_combat = fully_combat
    return BattleSpace.World(d)


def started(fully_combat=False):
    """A world after its round start, each fighter's target the first enemy."""
    w = new_world(fully_combat)
    w.reset()
    for i, f in enumerate(w.fighters):
        f.target_index = w.num_blue if i < w.num_blue else 0
    return w


def put(w, i, north, east, down, yaw=0.0):
    """Fighter i's flight record at a local position, heading `yaw`."""
    lon, lat, alt = GeoFrames.ned_to_wgs84([north, east, down], w.originLatitude,
                                           w.originLongitude, w.originAltitude)
    o = w.out_list[i]
    o.fLongitude, o.fLatitude, o.fAltitude = lon, lat, alt
    o.fYawAngle, o.fPitchAngle, o.fRollAngle = yaw, 0.0, 0.0


# ---- the module ---------------------------------------------------------------------------

def test_module_binds_its_names_in_order_and_nothing_else():
    names = [k for k in vars(BattleSpace) if not k.startswith("__")]
    ctypes_names = {k for k in vars(ctypes) if not k.startswith("_")}
    assert [k for k in names if k in MODULE_NAMES] == MODULE_NAMES
    assert names.index("np") < min(names.index(k) for k in ctypes_names)
    assert max(names.index(k) for k in ctypes_names) < names.index("MultiInitMsg")
    assert set(names) - ctypes_names == set(MODULE_NAMES)
    assert BattleSpace.np is np and BattleSpace.cdll is ctypes.cdll
    assert BattleSpace.FighterAgent.__name__ == "FighterAgent"


def test_control_mode_table():
    table = BattleSpace.Control_Mode_Dict
    assert list(table.items()) == [(MsgCodec.ControlMode(k), k) for k in range(5)]
    assert table[MsgCodec.ControlMode.G_FORCE_ROLL] == 3


# ---- construction -------------------------------------------------------------------------

def test_new_world_attributes():
    w = new_world()
    assert (w.time_count, w.dt, w.dim_p, w.originAltitude) == (0, 0.01, 3, 0)
    assert type(w.originAltitude) is int and type(w.time_count) is int
    assert len(w.fighters) == w.num_blue + w.num_red == 4
    assert [len(w.init_list), len(w.out_list), len(w.errs_list)] == [10, 10, 10]
    assert w.errs_list == [False] * 10 and all(type(e) is bool for e in w.errs_list)
    assert w.survive_list.dtype == np.bool_ and w.survive_list.shape == (10,)
    assert w.survive_list.all()
    assert (w.fighters_modes.dtype, w.fighters_modes.shape) == (np.int32, (4, 10))
    assert (w.action_u.dtype, w.action_u.shape) == (np.float64, (4, 10))
    assert not w.fighters_modes.any() and not w.action_u.any()
    assert w.initial_data.num_blue == 2
    # Each fighter's record is still its own until a round starts.
    assert w.fighters[0].fc_data is not w.out_list[0]


def test_pool_object_names_its_library_and_is_read_only():
    w = new_world()
    assert w.lib.path.endswith("/WingBank.so")
    assert "WingBank.so" in repr(w.lib)
    with pytest.raises(AttributeError):
        w.lib = None


def test_records_and_tables_are_views_of_the_worlds_storage():
    w = new_world()
    w.init_list[2].fMach = 0.77
    assert w.all_init.initData_2.fMach == 0.77
    w.out_list[1].fAltitude = 1234.5
    assert w.all_out.outData_1.fAltitude == 1234.5
    w.survive_list[3] = False
    assert not w.survive_list[3]  # a new view over the same bytes
    w.fighters_modes[2, 1] = 5
    w.action_u[0, 3] = 0.25
    assert w.fighters_modes[2][1] == 5 and w.action_u[0][3] == 0.25
    w.reset()
    assert w.survive_list[3]
    for i, f in enumerate(w.fighters):
        assert f.fc_data is w.out_list[i]
    w.out_list[1].fAltitude = 4321.0
    assert w.fighters[1].fc_data.fAltitude == 4321.0


PKG = os.path.dirname(os.path.abspath(skyrook.__file__))
PARTIAL = os.path.join(os.path.dirname(os.path.dirname(PKG)), "test_models", "partial")


@pytest.mark.parametrize("lib,exc,text", [
    ("NoSuchBank.so", OSError, "NoSuchBank.so"),
    (os.path.join(PARTIAL, "WingBank_without_angle.so"), AttributeError, "has no entry angle"),
], ids=["library missing", "entry missing"])
def test_pool_library_that_cannot_be_bound(monkeypatch, lib, exc, text):
    monkeypatch.setattr(BattleSpace, "fighter_str", lib)  # read at every construction
    with pytest.raises(exc, match=text):
        BattleSpace.World(ScenarioCfg.InitialData())


def test_more_fighters_than_the_pool_records_is_refused():
    # A side has exactly two fighters: the counts are refused on the object, and from a
    # subclass when the world is built.
    d = ScenarioCfg.InitialData()
    with pytest.raises(ValueError, match="^num_blue = 6: "):
        d.num_blue = 6

    class Crowded(ScenarioCfg.InitialData):
        num_blue, num_red = 6, 5

    with pytest.raises(ValueError, match="^num_blue = 6: "):
        BattleSpace.World(Crowded())


# ---- round reset and the phases one at a time ---------------------------------------------

def test_round_reset():
    d = ScenarioCfg.InitialData()
    d.NED[1] = [0, 0, -10000]
    w = BattleSpace.World(d)
    w.reset()
    assert [f.side for f in w.fighters] == [0, 0, 1, 1]
    assert [f.type for f in w.fighters] == ["F-16", "F-16", "Su-27", "Su-27"]
    rec = w.init_list[1]
    assert (rec.iMediumRangeAAM, rec.iShortRangeAAM, rec.fStep) == (2, 4, 0.01)
    assert rec.fLatitude == pytest.approx(w.originLatitude, abs=1e-9)
    assert rec.fLongitude == pytest.approx(w.originLongitude, abs=1e-9)
    assert rec.fAltitude == pytest.approx(10000, abs=1e-6)
    for f in w.fighters:
        o = f.fc_data
        assert list(f.state.ned_Pos) == list(GeoFrames.wgs84ToNED(
            o.fLatitude, o.fLongitude, o.fAltitude, w.originLatitude, w.originLongitude, 0))
        assert list(f.state.ned_Vel) == [o.fNorthVelocity, o.fEastVelocity, o.fVerticalVelocity]
        assert f.combat_data.bloods == 3 and type(f.combat_data.bloods) is int
        assert f.control_mode is MsgCodec.ControlMode(0)
    assert w.errs_list == [False] * 10


def test_a_status_record_held_from_the_last_round_keeps_its_bytes():
    import gc
    w = started()
    held = w.all_err
    assert w.all_err is held
    held.outerr_2 = True
    w.reset()
    assert w.all_err is not held and held.outerr_2 is True
    assert w.all_err.outerr_2 is False and w.errs_list == [False] * 10
    del w
    gc.collect()
    assert held.outerr_2 is True and bytes(held)[2] == 1  # it outlives the world


def test_phases_one_at_a_time():
    w = started()
    for f in w.fighters:
        f.action.u = [1, 0, 0, 0]
    w.fighters[1].action.u = [1.5, -7, 1, -1]
    pos = w.fighters[0].state.ned_Pos
    w._update_fighter()
    assert list(w.fighters[1].action.u) == [1, -1, 1, -1]  # clamped in place
    assert w.action_u[:, 0].tolist() == [1.0, -0.5, 0.0, 0.0]
    assert w.action_u[:, 1].tolist() == [1.0, -1.0, 1.0, -1.0]
    assert w.fighters_modes[0, :4].tolist() == [0, 0, 0, 0]
    assert w.fighters[0].state.ned_Pos is not pos  # a new array every time
    w._update_missile()
    w._update_combat()
    assert w.time_count == 0  # only step counts ticks
    b = w.fighters[0].combat_data
    assert type(b.bloods) is float and b.bloods == 3.0  # real from the first tick on
    assert type(b.err_time) is int and b.err_time == 0
    assert type(b.left_bullet) is int
    w._update_radar()
    w._get_key_state()


def test_step_counts_ticks():
    w = started()
    assert w.step(10) == 10
    assert w.step(bonfire_lit=10) == 20
    assert w.step(0) == 20 and w.step(-4) == 20
    assert w.step(np.int64(2)) == 22


def test_restart_after_deaths():
    w = started()
    w.out_list[0].fAltitude = -5.0
    w._update_combat()
    assert not w.fighters[0].combat_data.survive_info and not w.survive_list[0]
    w.fighters[2].missile_close_cd = False
    w.reset()
    assert w.survive_list[:4].all() and w.time_count == 0
    assert all(f.combat_data.survive_info for f in w.fighters)
    assert all(m.state == 0 for f in w.fighters for m in f.missiles_close)
    assert w.fighters[2].missile_close_cd is False  # carried over


# ---- bad input from a run script ----------------------------------------------------------

def test_step_before_any_reset():
    w = new_world()
    with pytest.raises(RuntimeError, match="reset"):
        w.step(10)
    assert w.time_count == 0


@pytest.mark.parametrize("name", ["NED", "ma", "FuelKg", "orientation", "control_mode"])
def test_configuration_list_shorter_than_the_fighters(name):
    w = started()
    w.step(1)
    setattr(w.initial_data, name, list(getattr(w.initial_data, name))[:3])
    with pytest.raises(IndexError):
        w.reset()
    assert w.time_count == 1  # refused before anything changed


def test_fully_combat_turned_off_for_fighters_without_radar():
    w = started(fully_combat=True)
    assert not hasattr(w.fighters[0], "radar")
    assert w.step(3) == 3
    w.initial_data.fully_combat = False
    with pytest.raises(AttributeError, match="radar"):
        w._update_radar()
    with pytest.raises(AttributeError, match="radar"):
        w.step(1)
    with pytest.raises(AttributeError, match="radar"):
        w.reset()


def test_mixed_mode_without_sub_modes():
    w = started()
    f = w.fighters[2]
    f.control_mode = MsgCodec.ControlMode.AUTOPILOT_MIX
    before = w.out_list[0].fLatitude
    with pytest.raises(AttributeError, match="autopilot_mode"):
        w.step(1)
    assert w.fighters_modes[0, 2] == 4  # written before the failure
    assert w.out_list[0].fLatitude == before  # nobody advanced
    assert w.time_count == 0


def test_target_none_fails_in_the_missile_phase():
    w = started()
    w.step(5)
    w.fighters[3].target_index = None
    lat = w.out_list[0].fLatitude
    with pytest.raises(TypeError):
        w.step(5)
    assert w.time_count == 5  # no tick of the failing call completed
    assert w.out_list[0].fLatitude != lat  # its flight update was done


@pytest.mark.parametrize("ticks", [1.5, "3", None, [2]])
def test_tick_count_that_is_no_integer(ticks):
    w = started()
    put(w, 0, 0, 0, -5000, yaw=0)
    put(w, 2, 3000, 0, -5000, yaw=180)
    with pytest.raises(TypeError):
        w.step(ticks)
    assert list(w.fighters[0].radar.radar_list) == [2]  # after the sensor refresh
    assert w.time_count == 0


@pytest.mark.parametrize("dt,exc", [(math.nan, ValueError), (math.inf, OverflowError),
                                    (1e300, OverflowError)], ids=["nan", "inf", "huge"])
def test_tick_length_whose_step_count_is_no_integer(dt, exc):
    w = started()
    w.dt = dt
    with pytest.raises(exc):
        w.step(1)
    assert w.time_count == 0
