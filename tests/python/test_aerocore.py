"""AeroCore.so seen from outside: its one export, and the fighter object's table of virtual
operations called through ctypes by position, the way the fighter pool calls it."""
import ctypes
import math
import os
import shutil
import subprocess

import pytest

import skyrook
from native_records import OUT_FIELDS, InitMsg, MixedCommand, OutMsg

LIB = os.path.join(os.path.dirname(skyrook.__file__), "AeroCore.so")


P = ctypes.c_void_p
D = ctypes.c_double
I = ctypes.c_int32
B = ctypes.c_bool
# Position in the table of virtual operations -> (result, argument types after the object).
TABLE = {
    1: ("Initialize", None, [ctypes.POINTER(InitMsg)]),
    2: ("Output", B, [ctypes.POINTER(OutMsg)]),
    3: ("Reset", None, []),
    4: ("ApplyMode", None, [I]),
    5: ("CommandJoyXyzt", None, [D, D, D, I, I, I, D]),
    7: ("CommandVelTrajectoryAngle", None, [D, I, D, D, B]),
    8: ("CommandNormalLateralLoad", None, [D, D, D, D, I, B]),
    9: ("CommandGForceRoll", None, [D, D, B, D, I, D, B]),
    10: ("CommandAutopilotMix", None, [MixedCommand]),
}


class Fighter:
    """One object of CreateFighterObj, its operations taken from the vtable by position."""

    def __init__(self, lib):
        create = lib.CreateFighterObj
        create.restype = P
        create.argtypes = []
        self.this = create()
        assert self.this
        vtable = ctypes.cast(self.this, ctypes.POINTER(P))[0]
        slots = ctypes.cast(vtable, ctypes.POINTER(P))
        for pos, (name, res, args) in TABLE.items():
            proto = ctypes.CFUNCTYPE(res, P, *args)
            fn = proto(slots[pos])
            setattr(self, name, (lambda f: lambda *a: f(self.this, *a))(fn))

    def output(self):
        out = OutMsg()
        status = self.Output(ctypes.byref(out))
        return status, out

    def step(self, seconds, command, mode):
        for _ in range(int(round(seconds / 0.01))):
            command()
            self.ApplyMode(mode)
        return self.output()[1]


@pytest.fixture(scope="module")
def lib():
    return ctypes.CDLL(LIB)


def start(alt=10000.0, mach=0.8, heading=0.0):
    return InitMsg(2, 4, 2240.0, alt, mach, 0.01, 160.123456, 24.8976763, heading)


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs binutils nm")
def test_only_the_entry_is_exported():
    text = subprocess.run(["nm", "-D", "--defined-only", LIB], capture_output=True, text=True,
                          check=True).stdout
    names = {line.split()[-1] for line in text.splitlines() if line.strip()}
    assert names == {"CreateFighterObj"}


def test_table_of_operations_by_position(lib):
    f = Fighter(lib)
    status, out = f.output()
    assert status is True  # no state before Initialize
    assert out.fAltitude == 0.0

    f.Reset()
    init = start(heading=30.0)
    f.Initialize(ctypes.byref(init))
    status, out = f.output()
    assert status is False
    assert out.fAltitude == 10000.0
    assert math.isclose(out.fMachNumber, 0.8, rel_tol=1e-12)
    assert math.isclose(out.fYawAngle, 30.0, abs_tol=1e-9)
    assert out.fNumberofFuel == 2240.0
    assert all(math.isfinite(getattr(out, n)) for n in OUT_FIELDS)

    # Mode 0: 3 g (pitch 40) with right roll.
    out = f.step(1.0, lambda: f.CommandJoyXyzt(40.0, 20.0, 0.0, 0, 0, 0, 100.0), 0)
    assert out.fNormalLoad > 2.5 and out.fRollAngle > 30
    # Mode 1: speed, path pitch, heading.
    out = f.step(30.0, lambda: f.CommandVelTrajectoryAngle(250.0, 2, 5.0, -60.0, True), 1)
    assert abs(out.fPathPitchAngle - 5.0) < 0.5
    assert abs(out.fPathYawAngle + 60.0) < 1.0
    # Mode 2: 4 g (0.583 of 0..1) in a 60 degree left bank, from level flight at 5 km.
    init = start(5000.0, 0.8)
    f.Reset()
    f.Initialize(ctypes.byref(init))
    out = f.step(4.0, lambda: f.CommandNormalLateralLoad(7 / 12, -60.0, 0.0, 260.0, 2, True), 2)
    assert abs(out.fRollAngle + 60.0) < 3 and abs(out.fNormalLoad - 4.0) < 0.4
    # Mode 3: g and roll rate.
    out = f.step(1.0, lambda: f.CommandGForceRoll(1.0, 120.0, False, 300.0, 2, 90.0, True), 3)
    assert abs(out.fRollRate - 120.0) < 8  # body axes: cos(alpha) of the rate about the path
    # Mode 4: the 65-byte record by value: path pitch 10 deg, bank 0, throttle 100.
    cmd = MixedCommand(lon_code=3, lat_code=3, thrust_code=2, path_pitch=10.0, bank=0.0,
                       throttle=100.0, valid=1)
    assert ctypes.sizeof(cmd) == 65
    out = f.step(10.0, lambda: f.CommandAutopilotMix(cmd), 4)
    assert abs(out.fPathPitchAngle - 10.0) < 0.5 and abs(out.fRollAngle) < 1
    assert out.fThrottle == 100.0

    f.Reset()
    assert f.output()[0] is True


def test_nan_commands_keep_the_state_finite(lib):
    f = Fighter(lib)
    init = start()
    f.Reset()
    f.Initialize(ctypes.byref(init))
    nan = float("nan")
    out = f.step(5.0, lambda: f.CommandJoyXyzt(nan, float("inf"), nan, 0, 0, 0, nan), 0)
    assert all(math.isfinite(getattr(out, n)) for n in OUT_FIELDS)
    assert abs(out.fAltitude - 10000.0) < 3  # the trim command held
