"""skyrook.basic.ActorKit from Python: the module's names and its library handle, the agents'
attributes as properties of the C++ objects (records as views, assignment as a copy), the
errors a run script sees, and the import faults of the missile adapter library (a child
interpreter over a copy of the package, since a process opens the library once)."""
import os
import shutil
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import skyrook
from skyrook import ScenarioCfg
from skyrook.basic import ActorKit, MsgCodec

PKG = os.path.dirname(os.path.abspath(skyrook.__file__))
MODELS = os.path.join(os.path.dirname(os.path.dirname(PKG)), "test_models")


def make_fighters(n=4, fully_combat=False, **settings):
    d = ScenarioCfg.InitialData()
    d.fully_combat = fully_combat
    for k, v in settings.items():
        setattr(d, k, v)
    fighters = [ActorKit.FighterAgent(i, d) for i in range(n)]
    for i, f in enumerate(fighters):
        f.side = 0 if i < n // 2 else 1
        f.fc_data.fLongitude, f.fc_data.fLatitude, f.fc_data.fAltitude = 160.123456, 24.9 + 0.05 * i, 8000.0
        for m in list(f.missiles_close) + list(f.missiles_mid):
            m.missile_reset()
    return fighters


# ---------------------------------------------------------------------------------------------
# The module


def test_module_names_in_binding_order():
    names = list(vars(ActorKit))
    order = ["np", "cdll", "OutMsg", "CombatMsg", "ControlMode", "AircraftState", "MissileInitial",
             "MissileDataIn", "MissileDataOut", "ControlAction", "Radar", "Seeker", "missile_str",
             "wgs84ToNED", "ned_to_wgs84", "missiles_max_close", "missiles_max_mid",
             "Control_Mode_Dict", "Missile_lib", "FighterAgent", "MissileAgent", "MissileAgentMid"]
    assert [names.index(n) for n in order] == sorted(names.index(n) for n in order)
    assert ActorKit.np is np
    assert ActorKit.c_void_p is __import__("ctypes").c_void_p
    assert (ActorKit.missiles_max_close, ActorKit.missiles_max_mid) == (
        ScenarioCfg.missiles_max_close, ScenarioCfg.missiles_max_mid)
    assert ActorKit.MissileDataOut is MsgCodec.MissileDataOut
    assert issubclass(ActorKit.MissileAgentMid, ActorKit.MissileAgent)


def test_control_mode_dict():
    cm = MsgCodec.ControlMode
    assert ActorKit.Control_Mode_Dict == {cm(k): k for k in range(5)}
    assert list(ActorKit.Control_Mode_Dict.values()) == [0, 1, 2, 3, 4]
    assert ActorKit.Control_Mode_Dict[cm.AUTOPILOT_MIX] == 4
    assert ActorKit.Control_Mode_Dict[cm.JOY_XYZT] == 0


def test_documentation_strings():
    assert ActorKit.MissileAgent.__doc__ == "单个导弹的类，对单个导弹进行管理"
    assert ActorKit.MissileAgentMid.__doc__ == "中距弹继承近距弹"
    assert "发射指令是否有效" in ActorKit.FighterAgent.missiles_launch_update.__doc__
    for cls in (ActorKit.MissileAgent, ActorKit.MissileAgentMid):
        assert "填写目标位置信息" in cls.missile_update.__doc__
    # The medium range inherits these two unchanged.
    for name in ("missile_update_terminal_guidance", "missile_update_fully"):
        assert getattr(ActorKit.MissileAgentMid, name) is getattr(ActorKit.MissileAgent, name)


def test_missile_lib_round_trip_leaves_its_records_alone():
    lib = ActorKit.Missile_lib
    h = lib.create_ptr()
    assert isinstance(h, int) and h != 0
    init = MsgCodec.MissileInitial()
    init.step_length, init.k_pn, init.missile_mode = 0.01, 3.0, 1
    assert lib.INITIALIZE(h, init) == 1
    assert (init.step_length, init.missile_mode) == (0.01, 1)
    din = MsgCodec.MissileDataIn()
    din.fighter_LLA = [160.2, 25.1, 9000.0]
    out = MsgCodec.MissileDataOut()
    out.M_MASS, out.INDEX = -1.0, 5
    r = lib.UPDATE(h, din, out)
    assert isinstance(r, MsgCodec.MissileDataOut) and r is not out
    assert (out.M_MASS, out.M_STATE, out.INDEX) == (-1.0, 0.0, 5)  # the third argument unchanged
    assert list(din.fighter_LLA) == [160.2, 25.1, 9000.0]
    assert r.M_STATE == 0.0 and r.INDEX == 5
    assert r.M_ALTITUDE == pytest.approx(9000.0)


def test_missile_lib_takes_only_its_own_handles():
    lib, m = ActorKit.Missile_lib, make_fighters(1)[0].missiles_close[0]
    lib.UPDATE(m.ptr, m.datain, m.dataout)  # an agent's handle is one of them
    for foreign in (0, None, m.ptr + 8, -1, 1 << 70, True):
        with pytest.raises(ValueError, match="not a missile handle"):
            lib.UPDATE(foreign, MsgCodec.MissileDataIn(), MsgCodec.MissileDataOut())
        with pytest.raises(ValueError):
            lib.INITIALIZE(foreign, MsgCodec.MissileInitial())
    for wrong in (1.5, "1", [m.ptr]):
        with pytest.raises(TypeError):
            lib.UPDATE(wrong, MsgCodec.MissileDataIn(), MsgCodec.MissileDataOut())
    with pytest.raises(TypeError):
        lib.UPDATE(m.ptr, MsgCodec.MissileDataOut(), MsgCodec.MissileDataOut())
    with pytest.raises(AttributeError):
        m.ptr = m.ptr + 8


# ---------------------------------------------------------------------------------------------
# Construction


def test_new_agents():
    f0 = make_fighters(1)[0]
    assert (f0.index, f0.obj_index, f0.side, f0.type) == (0, 1, 1, "F-16")
    fresh = ActorKit.FighterAgent(index=2, data_initial=ScenarioCfg.InitialData())
    assert (fresh.obj_index, fresh.side, fresh.type, fresh.control_mode, fresh.target_index) == (
        3, 1, "F-16", None, None)
    assert (len(fresh.missiles_close), len(fresh.missiles_mid)) == (4, 0)
    assert (fresh.missiles_close_left, fresh.missiles_mid_left) == (4, 0)
    assert [m.index for m in fresh.missiles_close] == [0, 1, 2, 3]
    assert fresh.missile_close_cd is True and fresh.missile_mid_cd is True
    assert isinstance(fresh.radar, ActorKit.Radar)

    m = ActorKit.MissileAgent(0, ScenarioCfg.InitialData())
    assert (m.type, m.mode, m.state, m.attack, m.launch_num) == ("AIM-9X", 1, 0, 1, 0)
    assert type(m.state) is int
    assert m.target_index is None and m.ned_Pos is None and m.no_target_lock is True
    assert (m.seeker.seeker_range, m.seeker.seeker_vertical_beam_width) == (10000, 60)
    assert m.seeker.guide_mode == 0
    mid = ActorKit.MissileAgentMid(index=2, data_initial=ScenarioCfg.InitialData())
    assert (mid.type, mid.mode, mid.index, mid.seeker.seeker_range) == ("AIM-120C", 2, 2, 20000)


def test_racks_own_distinct_handles():
    f = make_fighters(1, missiles_max_close=2, missiles_max_mid=4)[0]
    handles = [m.ptr for m in list(f.missiles_close) + list(f.missiles_mid)]
    assert len(set(handles)) == 6 and 0 not in handles
    assert all(type(m) is ActorKit.MissileAgentMid for m in f.missiles_mid)


def test_no_radar_under_fully_combat():
    f = make_fighters(1, fully_combat=True)[0]
    with pytest.raises(AttributeError, match="radar"):
        f.radar
    assert not hasattr(f, "radar")


def test_reset_records():
    f = make_fighters(1, missiles_max_close=2, missiles_max_mid=4)[0]
    a, b = f.missiles_close[1].datainitial, f.missiles_mid[2].datainitial
    assert (a.step_length, a.k_pn, a.missile_mode, a.index) == (0.01, 3, 1, 0)
    assert (b.step_length, b.k_pn, b.missile_mode, b.index) == (0.01, 3, 2, 2)


# ---------------------------------------------------------------------------------------------
# Attributes: properties of the C++ objects


FIGHTER_WRITES = [
    # attribute, value written, value read back
    ("target_index", 3, 3),
    ("target_index", None, None),
    ("missiles_close_count", 2, 2),
    ("missiles_close_left", 1, 1),
    ("missile_close_cd", False, False),
    ("missile_mid_cd_count", 17, 17),
    ("side", 0, 0),
    ("type", "Su-27", "Su-27"),
    ("control_mode", MsgCodec.ControlMode.AUTOPILOT_MIX, MsgCodec.ControlMode.AUTOPILOT_MIX),
    ("control_mode", None, None),
    ("autopilot_mode", (1, 2, 0), [1, 2, 0]),
    ("autopilot_mode", np.array([6, 3, 1]), [6, 3, 1]),
]


@pytest.mark.parametrize("name,value,read", FIGHTER_WRITES, ids=[f"{c[0]}={c[1]!r}" for c in FIGHTER_WRITES])
def test_fighter_writes_reach_the_core(name, value, read):
    f = make_fighters(1)[0]
    setattr(f, name, value)
    got = getattr(f, name)
    assert (got is read) if read is None or isinstance(read, bool) else (got == read)
    assert name not in vars(f)  # never shadowed in the instance dictionary


def test_autopilot_mode_absent_until_set():
    f = make_fighters(1)[0]
    assert not hasattr(f, "autopilot_mode")
    f.autopilot_mode = [0, 1, 1]
    assert f.autopilot_mode == [0, 1, 1] and "autopilot_mode" not in vars(f)
    f.notes = "free"  # other names still land in the instance dictionary
    assert vars(f)["notes"] == "free"


def test_control_mode_reads_the_enumeration_member():
    f = make_fighters(1)[0]
    f.control_mode = MsgCodec.ControlMode(2)
    assert f.control_mode is MsgCodec.ControlMode.NORMAL_LATERAL_LOAD
    assert ActorKit.Control_Mode_Dict[f.control_mode] == 2


def test_records_read_as_views_and_assign_as_copies():
    m = make_fighters(1)[0].missiles_close[0]
    m.dataout.M_LATITUDE = 25.5
    assert m.dataout.M_LATITUDE == 25.5
    m.datain.launch_num = 1
    assert m.datain.launch_num == 1
    m.datainitial.k_pn = 4.0
    assert m.datainitial.k_pn == 4.0

    rec = MsgCodec.MissileDataOut()
    rec.M_ALTITUDE = 1234.0
    m.dataout = rec
    rec.M_ALTITUDE = 99.0  # the agent holds a copy
    assert m.dataout.M_ALTITUDE == 1234.0

    f = make_fighters(1)[0]
    out = MsgCodec.OutMsg()
    out.fAltitude = 4321.0
    f.fc_data = out
    out.fAltitude = 1.0
    assert f.fc_data.fAltitude == 4321.0
    f.fc_data.fAltitude = 777.0
    assert f.fc_data.fAltitude == 777.0


def test_a_held_record_sees_the_next_step():
    # The agent keeps one output record and copies each step's result into it: a view taken
    # before a step reads the values of that step.
    f = make_fighters(1)[0]
    m = f.missiles_close[0]
    held = m.dataout
    f.fc_data.fAltitude = 6500.0
    m.missile_update_single(f)
    assert held.M_ALTITUDE == pytest.approx(6500.0)
    assert m.state == 0.0 and type(m.state) is float


def test_ned_pos_reads_as_a_new_array():
    f = make_fighters(1)[0]
    m = f.missiles_close[0]
    m.missile_update_single(f)
    first = m.ned_Pos
    assert isinstance(first, np.ndarray) and first.shape == (3,)
    assert m.ned_Pos is not first
    kept = first.copy()
    first[0] = -1.0  # a write to the array read does not reach the agent
    assert m.ned_Pos[0] == kept[0]
    f.fc_data.fAltitude = 9500.0
    m.missile_update_single(f)
    assert list(first[1:]) == list(kept[1:])  # a held array keeps its values
    assert m.ned_Pos[2] != kept[2]
    m.ned_Pos = (1.0, 2.0, 3.0)
    assert list(m.ned_Pos) == [1.0, 2.0, 3.0]
    m.ned_Pos = None
    assert m.ned_Pos is None


BAD_WRITES = [
    # object, attribute, bad value
    ("missile", "ned_Pos", [1.0, 2.0]),
    ("missile", "ned_Pos", [1.0, "a", 3.0]),
    ("missile", "ned_Pos", "abc"),
    ("missile", "target_index", "2"),
    ("missile", "attack", 0.5),
    ("missile", "state", "1"),
    ("missile", "dataout", MsgCodec.MissileDataIn()),
    ("missile", "seeker", 3),
    ("missile", "initial_data", None),
    ("fighter", "combat_data", None),
    ("fighter", "action", None),
    ("fighter", "control_mode", 2),
    ("fighter", "autopilot_mode", [1, 2]),
    ("fighter", "autopilot_mode", [1, 2, "x"]),
    ("fighter", "target_index", 1.0),
    ("fighter", "initial_data", object()),
    ("fighter", "radar", None),
]


@pytest.mark.parametrize("who,name,value", BAD_WRITES, ids=[f"{c[0]}.{c[1]}={c[2]!r}" for c in BAD_WRITES])
def test_bad_writes_raise_type_error_and_change_nothing(who, name, value):
    f = make_fighters(1)[0]
    f.autopilot_mode = [0, 0, 0]
    f.target_index = 1
    m = f.missiles_close[0]
    m.ned_Pos = [4.0, 5.0, 6.0]
    m.target_index = 1
    obj = f if who == "fighter" else m
    before = getattr(obj, name)
    with pytest.raises(TypeError):
        setattr(obj, name, value)
    after = getattr(obj, name)
    if isinstance(before, np.ndarray):
        assert list(after) == list(before)
    elif name in ("target_index", "attack", "state", "autopilot_mode", "control_mode"):
        assert after == before
    assert name not in vars(f)


# ---------------------------------------------------------------------------------------------
# Methods from Python


def test_a_launch_from_python_with_keywords():
    fighters = make_fighters(4, fully_combat=True)
    f = fighters[0]
    f.target_index = 2
    f.action.fire_missile = 1
    f.missiles_launch_update(fighters=fighters)
    assert (f.missiles_close_count, f.missiles_close_left) == (1, 3)
    for m in f.missiles_close:
        m.missile_update(fighter=f, fighters=fighters)
        m.missile_update_single(fighter=f)
    m0 = f.missiles_close[0]
    assert (m0.launch_num, m0.state, f.action.fire_missile) == (1, 1.0, 0)
    assert m0.target_index == 2
    assert [m.launch_num for m in f.missiles_close[1:]] == [0, 0, 0]
    m0.missile_update(f, fighters)  # in flight under fully_combat: the target's position
    assert (m0.target_latitude, m0.seeker.guide_mode) == (fighters[2].fc_data.fLatitude, 0)


def test_fighter_lists_of_other_things_change_nothing():
    fighters = make_fighters(4, fully_combat=True)
    f = fighters[0]
    f.target_index = 2
    f.action.fire_missile = 1
    m = f.missiles_close[0]
    for bad in ([fighters[0], fighters[1], 3, fighters[3]], 5, "abcd", None):
        with pytest.raises(TypeError):
            f.missiles_launch_update(bad)
        with pytest.raises(TypeError):
            m.missile_update(f, bad)
    assert f.missiles_close_count == 0 and m.target_index is None
    with pytest.raises(TypeError):
        m.missile_update_single(fighters)
    with pytest.raises(TypeError):
        ActorKit.MissileAgentMid.missile_update_midcourse_guidance(f.missiles_close[0], f, fighters)


ERRORS = [
    # name, settings, fighter setup, exception
    ("target None", {}, lambda f: setattr(f, "target_index", None), TypeError),
    ("target outside the list", {}, lambda f: setattr(f, "target_index", 4), IndexError),
]


@pytest.mark.parametrize("name,settings,setup,exc", ERRORS, ids=[c[0] for c in ERRORS])
def test_launch_rule_errors(name, settings, setup, exc):
    fighters = make_fighters(4, fully_combat=False, **settings)
    f = fighters[0]
    f.target_index = 2
    f.radar.radar_list = [2]
    f.missiles_close[0].seeker.target_list = [2]
    f.action.fire_missile = 1
    if setup:
        setup(f)
    with pytest.raises(exc):
        f.missiles_launch_update(fighters)


@pytest.mark.parametrize("length", [0, -3], ids=["cool-down of 0", "negative cool-down"])
def test_a_cool_down_the_launch_rule_cannot_divide_by_is_refused_at_the_assignment(length):
    """The rule divides the ticks counted by the cool-down's length: a length below one tick
    never reaches it, so a launch accepted under the old length still cools down."""
    d = ScenarioCfg.InitialData()
    with pytest.raises(ValueError, match="^missile_close_cd = %d: a launch cool-down" % length):
        d.missile_close_cd = length
    fighters = make_fighters(4, fully_combat=False)
    f = fighters[0]
    f.target_index = 2
    f.radar.radar_list = [2]
    f.missiles_close[0].seeker.target_list = [2]
    f.action.fire_missile = 1
    with pytest.raises(ValueError, match="^missile_close_cd = %d: " % length):
        f.initial_data.missile_close_cd = length
    f.missiles_launch_update(fighters)
    assert (f.missiles_close_count, f.missile_close_cd, f.missile_close_cd_count) == (1, False, 1)


def test_guidance_errors_on_hand_made_state():
    fighters = make_fighters(4)
    f, m = fighters[0], fighters[0].missiles_close[0]
    m.dataout.M_STATE = 1.0
    m.target_index = 2
    with pytest.raises(TypeError):  # the extrapolation needs ned_Pos
        m.missile_update(f, fighters)
    assert m.no_target_lock is True
    m.seeker.target_list = [2, 3]
    m.seeker.target_distance_list = []
    m.target_index = 1
    with pytest.raises(ValueError):
        m.missile_update(f, fighters)
    m.seeker.target_distance_list = [100.0, 50.0, 10.0]
    with pytest.raises(IndexError):
        m.missile_update(f, fighters)
    assert m.target_index == 1
    mid = make_fighters(1, fully_combat=True, missiles_max_mid=1)[0]
    with pytest.raises(AttributeError, match="radar"):
        mid.missiles_mid[0].missile_update_midcourse_guidance(mid, [mid])


# ---------------------------------------------------------------------------------------------
# Import faults of the adapter library (child interpreters over a copy of the package)


CHILD = textwrap.dedent("""
    import sys
    try:
        import skyrook.basic.ActorKit
    except (OSError, AttributeError) as e:
        print(type(e).__name__ + ": " + str(e))
    else:
        print("imported")
    try:
        import skyrook.basic.BattleSpace
    except (OSError, AttributeError, ImportError) as e:
        print("world: " + type(e).__name__)
    else:
        print("world imported")
""")


def package_copy(tmp_path, shim):
    """The package under tmp_path, with `shim` (a path, or None for none) as missile_shim.so."""
    dst = tmp_path / "skyrook"
    shutil.copytree(PKG, dst, symlinks=False, ignore=shutil.ignore_patterns("__pycache__"))
    os.remove(dst / "missile_shim.so")
    if shim:
        shutil.copy(shim, dst / "missile_shim.so")
    return dst


IMPORT_FAULTS = [
    # name, library put in place of missile_shim.so, exception, texts of the message
    ("library missing", None, "OSError", ["missile_shim.so"]),
    ("entry missing", os.path.join(MODELS, "partial", "missile_shim_without_UPDATE.so"),
     "AttributeError", ["has no entry UPDATE"]),
]


@pytest.mark.parametrize("name,shim,exc,texts", IMPORT_FAULTS, ids=[c[0] for c in IMPORT_FAULTS])
def test_import_faults_of_the_adapter(tmp_path, name, shim, exc, texts):
    if shim and not os.path.exists(shim):
        pytest.skip("the partial test libraries are not built")
    pkg = package_copy(tmp_path, shim)
    # The working directory holds a good adapter: only the package folder is searched.
    env = dict(os.environ, PYTHONPATH=str(tmp_path))
    proc = subprocess.run([sys.executable, "-c", CHILD], cwd=PKG, env=env, capture_output=True,
                          text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.strip().splitlines()
    assert lines[0].startswith(exc + ": "), proc.stdout
    for t in texts + [str(pkg)]:
        assert t in lines[0]
    assert lines[-1].startswith("world: "), proc.stdout
