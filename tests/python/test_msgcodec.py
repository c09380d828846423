"""MsgCodec: control modes, per-aircraft records and the binary records as live views."""
import ctypes
import enum
import gc
import math
import struct

import numpy as np
import pytest

from skyrook import RunState
from skyrook.basic import MsgCodec as M
from skyrook.utils import GeoFrames

OUTMSG_FIELDS = [
    "fNormalAcceleration", "fLateralAcceleration", "fLongitudinalAcceleration",
    "fNorthAcceleration", "fEastAcceleration", "fVerticalAcceleration", "fRollRate",
    "fPitchRate", "fYawRate", "fRollAcceleration", "fPitchAcceleration", "fYawAcceleration",
    "fNormalLoad", "fLateralLoad", "fLongitudeinalLoad", "fNorthVelocity", "fEastVelocity",
    "fVerticalVelocity", "fNormalVelocity", "fLateralVelocity", "fLongitudianlVelocity",
    "fLongitude", "fLatitude", "fAltitude", "fRollAngle", "fPitchAngle", "fYawAngle",
    "fAttackAngle", "fSideslipAngle", "fTrueAirSpeed", "fIndicatedAirSpeed", "fGroundSpeed",
    "fPathPitchAngle", "fPathYawAngle", "fNumberofFuel", "fFuelConsumptionRate", "fMachNumber",
    "fAtmosphereTempreture", "fTotalPressure", "fStaticPressure", "fImpactPressure",
    "fAtmosphereDensity", "fThrust", "fThrottle", "fMass", "dLeftElevatorPositionDeg",
    "dRightElevatorPositionDeg", "dLeftAileronPositionDeg", "dRightAileronPositionDeg",
    "dRudderPositionDeg", "dLEFlapPositionDeg", "dSpeedBreakPosDeg",
]
MDO_FIELDS = [
    "M_LONGITUDE", "M_LATITUDE", "M_ALTITUDE", "M_PITCH", "M_ROLL", "M_YAW", "M_PATHPITCH",
    "M_PATHYAW", "M_VX", "M_VY", "M_VZ", "M_V_GROUND", "M_MA", "M_MASS", "LATERAL_LOAD",
    "TIME_FIRE", "DOT_LOS_PITCH", "DOT_LOS_YAW", "DISTANCE", "MISSILE_TYPE", "M_STATE",
]

# (record, field, byte offset, struct format)
SCALAR_LAYOUT = (
    [(M.OutMsg, name, 8 * i, "<d") for i, name in enumerate(OUTMSG_FIELDS)]
    + [(M.MissileDataOut, name, 8 * i, "<d") for i, name in enumerate(MDO_FIELDS)]
    + [
        (M.InitMsg, "iMediumRangeAAM", 0, "<i"), (M.InitMsg, "iShortRangeAAM", 4, "<i"),
        (M.InitMsg, "fFuelContentKg", 8, "<d"), (M.InitMsg, "fAltitude", 16, "<d"),
        (M.InitMsg, "fMach", 24, "<d"), (M.InitMsg, "fStep", 32, "<d"),
        (M.InitMsg, "fLongitude", 40, "<d"), (M.InitMsg, "fLatitude", 48, "<d"),
        (M.InitMsg, "Orientation", 56, "<d"),
        (M.MissileInitial, "step_length", 0, "<d"), (M.MissileInitial, "k_pn", 8, "<d"),
        (M.MissileInitial, "missile_mode", 16, "<i"), (M.MissileInitial, "index", 20, "<i"),
        (M.MissileDataIn, "launch_num", 112, "<i"), (M.MissileDataIn, "hit_label", 116, "<i"),
        (M.MissileDataOut, "INDEX", 168, "<i"),
    ]
)
ARRAY_LAYOUT = [("fighter_LLA", 0, 3), ("fighter_v", 24, 3), ("fighter_angle", 48, 3),
                ("fighter_tra_angle", 72, 2), ("target_LLA", 88, 3)]
SIZES = {M.InitMsg: 64, M.OutMsg: 416, M.MultiInitMsg: 640, M.MultiOutMsg: 4160,
         M.MultiErrorMsg: 10, M.MissileInitial: 24, M.MissileDataIn: 120, M.MissileDataOut: 176}


def raw(rec):
    return bytes(memoryview(rec))


def test_import_time_names():
    assert M.Enum is enum.Enum
    assert (M.Structure, M.c_int, M.c_double, M.c_bool) == (
        ctypes.Structure, ctypes.c_int, ctypes.c_double, ctypes.c_bool)
    assert M.np is np and M.math is math
    assert M.fighters_max_num == 10 and isinstance(M.fighters_max_num, int)
    assert M.ned_to_body_RVK is GeoFrames.ned_to_body_RVK
    assert M.wgs84ToNED is GeoFrames.wgs84ToNED
    assert M.Data is RunState.Data


def test_control_mode_is_a_real_enum():
    cm = M.ControlMode
    assert issubclass(cm, enum.Enum)
    assert [(m.name, m.value) for m in cm] == [
        ("JOY_XYZT", 0), ("VEL_TRAJECTORY_ANGLE", 1), ("NORMAL_LATERAL_LOAD", 2),
        ("G_FORCE_ROLL", 3), ("AUTOPILOT_MIX", 4)]
    assert cm(3) is cm.G_FORCE_ROLL and cm(3).value == 3
    assert cm(4) is cm.AUTOPILOT_MIX
    for bad in (5, -1):
        with pytest.raises(ValueError):
            cm(bad)
    assert cm.__module__ == "skyrook.basic.MsgCodec"


def test_combat_msg_defaults_and_types():
    c = M.CombatMsg()
    expect = [("bloods", 3), ("survive_info", True), ("err_time", 0), ("left_bullet", 20),
              ("kill_num_one_step", 0), ("gun_harm_one_step", 0), ("hurt_one_step", 0),
              ("be_effective_killed", 1)]
    for name, value in expect:
        got = getattr(c, name)
        assert got == value and type(got) is type(value), name
    c.bloods = 2.5
    assert c.bloods == 2.5 and type(c.bloods) is float
    c.bloods = 0
    assert type(c.bloods) is int
    with pytest.raises(TypeError):
        c.bloods = "three"
    assert M.CombatMsg().bloods == 3  # records do not share state


def test_control_action_u_is_a_shared_list_of_numbers():
    a, b = M.ControlAction(), M.ControlAction()
    assert a.u == [0.0, 0.0, 0.0, 0.0] and [type(x) for x in a.u] == [float] * 4
    assert len(a.u) == 4 and repr(a.u) == "[0.0, 0.0, 0.0, 0.0]"
    assert (a.fire_gun, a.fire_missile, a.fire_missile_mid, a.discrete_c) == (0, 0, 0, 11)
    a.u[2] = -0.75           # in place: reaches the C++ record
    assert a.u[2] == -0.75 and b.u[2] == 0.0 and a.u[-2] == -0.75
    u = a.u
    a.u = [1, 0.5, -1, 2]    # assignment binds a new record; a reference kept from before keeps its values
    assert u == [0.0, 0.0, -0.75, 0.0]
    assert a.u == [1, 0.5, -1, 2] and repr(a.u) == "[1, 0.5, -1, 2]"
    assert type(a.u[0]) is int and type(a.u[1]) is float
    b.u = a.u                # a record is shared, not copied
    assert b.u is a.u
    for bad in ([1, 2, 3], [1, 2, 3, 4, 5], "abcd", None, [1, "x", 3, 4]):
        with pytest.raises(TypeError):
            a.u = bad
    assert a.u == [1, 0.5, -1, 2]
    with pytest.raises(IndexError):
        a.u[4]
    with pytest.raises(TypeError):
        a.u[0] = "x"
    assert a.u != [1, 0.5, -1, 3] and a.u != (1, 0.5, -1, 2) and list(a.u) == [1, 0.5, -1, 2]


# A control input list assigned whole: what is wrong with it, and the error that says so.
U_ASSIGNMENT_ERRORS = [
    ("three numbers", [1, 2, 3], TypeError, "^incompatible value for u: expected 4 numbers$"),
    ("a text", "abcd", TypeError, "^incompatible value for u: expected 4 numbers$"),
    ("an item that is no number", [1, "x", 3, 4], TypeError,
     "^incompatible value for u: expected 4 numbers$"),
    ("an item that is None", [None, 0, 0, 0], TypeError,
     "^incompatible value for u: expected 4 numbers$"),
    ("an int too large for a real", [0, 10**400, 0, 0], OverflowError,
     r"^u is out of range: an integer too large for a real number$"),
]


@pytest.mark.parametrize("name, bad, error, message", U_ASSIGNMENT_ERRORS,
                         ids=[c[0] for c in U_ASSIGNMENT_ERRORS])
def test_a_bad_control_input_list_is_refused_and_keeps_the_record(name, bad, error, message):
    a = M.ControlAction()
    a.u = [1, 0.5, -1, 2]
    with pytest.raises(error, match=message):
        a.u = bad
    assert a.u == [1, 0.5, -1, 2]


def test_aircraft_state():
    s = M.AircraftState()
    assert s.ned_Pos is None and s.ned_Vel is None
    s.ned_Pos = np.array([1.0, -2.0, 3.5])
    assert isinstance(s.ned_Pos, np.ndarray) and s.ned_Pos.tolist() == [1.0, -2.0, 3.5]
    s.ned_Pos = None
    assert s.ned_Pos is None


@pytest.mark.parametrize("cls", list(SIZES), ids=lambda c: c.__name__)
def test_new_record_size_and_zero_bytes(cls):
    rec = cls()
    assert memoryview(rec).nbytes == SIZES[cls]
    assert raw(rec) == bytes(SIZES[cls])


def test_scalar_fields_lie_at_their_offsets():
    for cls, name, offset, fmt in SCALAR_LAYOUT:
        rec = cls()
        value = 1234 if fmt == "<i" else 1234.5
        setattr(rec, name, value)
        assert struct.unpack_from(fmt, raw(rec), offset)[0] == value, (cls.__name__, name)
        assert sum(raw(rec)) == sum(struct.pack(fmt, value)), (cls.__name__, name)
        got = getattr(rec, name)
        assert type(got) is (int if fmt == "<i" else float)


def test_field_type_errors_keep_the_record():
    rec = M.OutMsg()
    rec.fLongitude = 2       # an integer is a real number
    assert rec.fLongitude == 2.0 and type(rec.fLongitude) is float
    with pytest.raises(TypeError):
        rec.fLongitude = "east"
    ini = M.MissileInitial()
    with pytest.raises(TypeError):
        ini.missile_mode = 1.5
    assert raw(ini) == bytes(24)


def test_missile_data_in_arrays_are_views():
    rec = M.MissileDataIn()
    for name, offset, n in ARRAY_LAYOUT:
        view = getattr(rec, name)
        assert isinstance(view, np.ndarray) and view.shape == (n,)
        view[n - 1] = 7.25
        assert struct.unpack_from("<d", raw(rec), offset + 8 * (n - 1))[0] == 7.25
        setattr(rec, name, np.arange(n, dtype=float) + 1)
        assert struct.unpack_from("<%dd" % n, raw(rec), offset) == tuple(range(1, n + 1))
        before = raw(rec)
        for bad in (np.zeros(n + 1), [1.0] * (n - 1), "abc"):
            with pytest.raises(TypeError):
                setattr(rec, name, bad)
        assert raw(rec) == before


def test_pool_members_are_views():
    pool = M.MultiOutMsg()
    v = pool.outData_2
    v.fLongitude = 1.5
    assert struct.unpack_from("<d", raw(pool), 1000)[0] == 1.5
    # A write into the pool record's bytes is seen through the member view.
    mv = memoryview(pool).cast("B")
    mv[2 * 416 + 176:2 * 416 + 184] = struct.pack("<d", -33.25)
    assert v.fLatitude == -33.25
    # Views keep the pool alive.
    del pool, mv
    gc.collect()
    assert v.fLongitude == 1.5

    ini = M.MultiInitMsg()
    ini.initData_9.fStep = 0.01
    assert struct.unpack_from("<d", raw(ini), 9 * 64 + 32)[0] == 0.01
    whole = M.InitMsg()
    whole.iShortRangeAAM = 4
    ini.initData_1 = whole   # assigning a member copies the record in
    assert struct.unpack_from("<i", raw(ini), 64 + 4)[0] == 4


@pytest.mark.parametrize("cls,prefix", [(M.MultiInitMsg, "initData_"),
                                        (M.MultiOutMsg, "outData_"),
                                        (M.MultiErrorMsg, "outerr_")])
def test_pool_member_names(cls, prefix):
    rec = cls()
    for i in range(10):
        assert hasattr(rec, prefix + str(i))
    for missing in ("10", "01", "00"):
        assert not hasattr(rec, prefix + missing)


def test_error_flags_are_bool_copies():
    e = M.MultiErrorMsg()
    assert [getattr(e, "outerr_%d" % i) for i in range(10)] == [False] * 10
    e.outerr_7 = True
    assert e.outerr_7 is True and raw(e) == bytes(7) + b"\x01" + bytes(2)
