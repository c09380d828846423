"""WingBank.so through ctypes, with the argument and result types its callers declare.

The flight model that the pool loads is chosen by the loader's search order, which is fixed
when the process starts; so the tests run in a child interpreter whose LD_LIBRARY_PATH puts the
recording flight model (build/test_models/recorder/AeroCore.so) first. Run directly, this
module only starts that child and reports its result.
"""
import ctypes
import os
import struct
import subprocess
import sys
from ctypes import (POINTER, Structure, byref, c_bool, c_double, c_int, c_int32, c_uint8,
                    c_void_p, sizeof)

import pytest

from native_records import (FIGHTERS_MAX_NUM as MAX, OUT_FIELDS, InitMsg, MultiErrorMsg,
                            MultiInitMsg, MultiOutMsg, OutMsg)

BUILD = os.path.abspath(os.environ.get(
    "SKYROOK_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build")))
PKG = os.path.join(BUILD, "python", "skyrook")
RECORDER_DIR = os.path.join(BUILD, "test_models", "recorder")
CHILD = os.environ.get("WINGBANK_CTYPES_CHILD") == "1"

if not CHILD:
    def test_exports_through_ctypes_with_the_recording_model():
        if not os.path.exists(os.path.join(RECORDER_DIR, "AeroCore.so")):
            pytest.skip("the recording flight model is not built")
        env = dict(os.environ, WINGBANK_CTYPES_CHILD="1", SKYROOK_BUILD=BUILD,
                   LD_LIBRARY_PATH=RECORDER_DIR)
        proc = subprocess.run(
            [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", __file__],
            env=env, capture_output=True, text=True, timeout=300)
        assert proc.returncode == 0, proc.stdout + proc.stderr


class NED(Structure):
    _fields_ = [("north", c_double), ("east", c_double), ("down", c_double)]


class RecEvent(Structure):
    _fields_ = [("op", c_int32), ("obj", c_int32), ("ints", c_int32 * 3), ("bools", c_uint8 * 2),
                ("mix", c_uint8 * 65), ("pad_", c_uint8 * 3), ("doubles", c_double * 7),
                ("init", InitMsg)]


CREATE, INITIALIZE, OUTPUT, RESET, APPLY, JOY, VEL, NLL, GFR, MIX = range(10)

BoolArr, IntArr, DblArr = c_bool * MAX, c_int * MAX, c_double * MAX
MIX_FORMAT = "<3i10fi2fB"  # the 65-byte packed record


def _load():
    lib = ctypes.CDLL(os.path.join(PKG, "WingBank.so"))
    head = [c_int, c_int, c_void_p, c_void_p, BoolArr]
    decl = {
        "make_fighter": ([], None),
        "create_ptr": ([], c_void_p),
        "MultiInit": ([c_int, c_void_p], None),
        "MultiOutput": ([c_int, c_void_p], None),
        "Update": (head + [IntArr] * 4 + [DblArr] * 4, None),
        "UpdateFixedMode": (head + [IntArr] + [DblArr] * 4, None),
        "UpdateMixedMode": (head + [IntArr] * 3 + [DblArr] * 3, None),
        "UpdateMode0": (head + [DblArr] * 4, None),
        "UpdateMode1": (head + [DblArr] * 3 + [c_bool], None),
        "UpdateMode2": (head + [DblArr] * 4 + [c_bool], None),
        "UpdateMode3": (head + [DblArr, DblArr, c_bool, DblArr, DblArr, c_bool], None),
        "GunLockWho": ([c_int, c_int, c_int, POINTER(MultiOutMsg), BoolArr], c_int),
        "isGunLock": ([c_double] * 9, c_bool),
        "angle": ([c_double] * 6, c_double),
        "wgs84ToNED": ([c_double] * 6, NED),
    }
    for name, (args, res) in decl.items():
        f = getattr(lib, name)
        f.argtypes = args
        f.restype = res
    # The pool loaded this very library; the loader hands back the same copy.
    rec = ctypes.CDLL("AeroCore.so")
    rec.RecorderGetEvent.argtypes = [c_int32, POINTER(RecEvent)]
    rec.RecorderIdOf.argtypes = [c_void_p]
    rec.RecorderSetStatus.argtypes = [c_int32, c_int32]
    return lib, rec


if CHILD:
    LIB, REC = _load()

    def events():
        out = []
        for i in range(REC.RecorderEventCount()):
            e = RecEvent()
            assert REC.RecorderGetEvent(i, byref(e)) == 1
            out.append(e)
        return out

    def commands():
        return [e for e in events() if e.op not in (OUTPUT, APPLY)]

    @pytest.fixture
    def pool():
        """A new pool of recorders; returns the id of pool object 0."""
        LIB.make_fighter()
        base = REC.RecorderObjectCount() - 100
        REC.RecorderClear()
        return base

    def arrays(**kw):
        a = dict(out=MultiOutMsg(), err=MultiErrorMsg(), alive=BoolArr(*[True] * MAX),
                 base=IntArr(), lon=IntArr(), lat=IntArr(), thrust=IntArr(),
                 c1=DblArr(), c2=DblArr(), c3=DblArr(), c4=DblArr())
        for k, v in kw.items():
            for i, x in enumerate(v):
                a[k][i] = x
        return a

    def update(a, n, steps=1):
        LIB.Update(n, steps, byref(a["out"]), byref(a["err"]), a["alive"], a["base"], a["lon"],
                   a["lat"], a["thrust"], a["c1"], a["c2"], a["c3"], a["c4"])

    def test_pool_init_and_output(pool):
        assert REC.RecorderObjectCount() >= 100
        init = MultiInitMsg()
        for i in range(MAX):
            m = getattr(init, "initData_%d" % i)
            m.iMediumRangeAAM, m.iShortRangeAAM = 2, 4
            m.fFuelContentKg, m.fAltitude, m.fMach = 3000.0, 9000.0 + i, 0.8
            m.fStep, m.fLongitude, m.fLatitude, m.Orientation = 0.05, 120.0, 30.0 + i, 45.0
        before = bytes(init)
        LIB.MultiInit(2, byref(init))
        assert bytes(init) == before
        ev = events()
        assert [(e.obj - pool, e.op) for e in ev] == [(0, RESET), (0, INITIALIZE),
                                                     (1, RESET), (1, INITIALIZE)]
        for i, e in enumerate(ev[1::2]):
            want = InitMsg.from_buffer_copy(bytes(getattr(init, "initData_%d" % i)))
            want.fStep = 0.01
            assert bytes(e.init) == bytes(want)

        out = MultiOutMsg()
        LIB.MultiOutput(4, byref(out))
        for i in range(MAX):
            rec = getattr(out, "outData_%d" % i)
            if i < 4:
                assert rec.fLongitude == (pool + i) * 1e6 + 100 + 21
                assert rec.dSpeedBreakPosDeg == (pool + i) * 1e6 + 100 + 51
            else:
                assert bytes(rec) == bytes(OutMsg())

        obj = LIB.create_ptr()
        assert obj and REC.RecorderIdOf(obj) == REC.RecorderObjectCount() - 1

    def test_update_scales_every_base_mode(pool):
        a = arrays(base=[0, 1, 2, 3, 4, -1], lon=[0, 0, 0, 0, 4], lat=[0, 0, 0, 0, 1],
                   thrust=[0, 0, 0, 0, 0], c1=[0.5, 0.5, 0.5, 0.5, 1, 1],
                   c2=[-0.5, -0.5, -0.5, -0.5, 0.5, 1], c3=[1, -1, 0.25, 1, -1, 1],
                   c4=[0, 0, -1, 0, 0, 1], alive=[True, False, True, True, True, True])
        REC.RecorderSetStatus(pool + 2, 1)
        update(a, 6)
        c = commands()
        assert [(e.obj - pool, e.op) for e in c] == [(0, JOY), (1, VEL), (2, NLL), (3, GFR),
                                                    (4, MIX)]
        assert list(c[0].doubles[:4]) == [100, -40, 0, 100] and list(c[0].ints) == [0, 0, 0]
        assert list(c[1].doubles[:3]) == [90, 45, -90] and c[1].ints[0] == 2 and c[1].bools[0] == 1
        assert list(c[2].doubles[:4]) == [0.75, -90, 0.25, 90] and c[2].bools[0] == 1
        assert list(c[3].doubles[:4]) == [6, -150, 400, 100] and list(c[3].bools) == [0, 1]
        mix = struct.unpack(MIX_FORMAT, bytes(c[4].mix))
        assert mix[:3] == (5, 2, 1)          # channel codes
        assert mix[3:13] == (0,) * 4 + (0, 0, 0, 150, 0, 0)  # roll rate 0.5 x 300
        assert mix[13:] == (2, 90.0, 0.0, 1)  # speed from cmd3, not cmd1
        assert [e.ints[0] for e in events() if e.op == APPLY] == [0, 1, 2, 3, 4]
        assert [getattr(a["err"], "outerr_%d" % i) for i in range(6)] == \
            [False, False, True, False, False, False]
        assert a["out"].outData_1.fLongitude == 0.0       # dead: not published
        assert a["out"].outData_5.fLongitude == (pool + 5) * 1e6 + 100 + 21  # mode -1 still output

    def test_further_exports(pool):
        a = arrays(base=[0], c1=[0.5], c2=[-0.5], c3=[1], c4=[0])
        h = (1, 1, byref(a["out"]), byref(a["err"]), a["alive"])
        LIB.UpdateFixedMode(*h, a["base"], a["c1"], a["c2"], a["c3"], a["c4"])
        LIB.UpdateMode0(*h, a["c1"], a["c2"], a["c3"], a["c4"])
        LIB.UpdateMode1(*h, a["c1"], a["c2"], a["c3"], False)
        LIB.UpdateMode2(*h, a["c1"], a["c2"], a["c3"], a["c4"], True)
        LIB.UpdateMode3(*h, a["c1"], a["c2"], True, a["c3"], a["c4"], False)
        LIB.UpdateMixedMode(*h, a["base"], a["base"], a["base"], a["c1"], a["c2"], a["c3"])
        c = commands()
        assert [e.op for e in c] == [JOY, JOY, VEL, NLL, GFR, MIX]
        assert list(c[0].doubles[:4]) == [100, -40, 500, 50]
        assert list(c[1].doubles[:4]) == [100, -40, 500, 50]
        assert list(c[2].doubles[:3]) == [400, 45, -90] and c[2].bools[0] == 0
        assert list(c[3].doubles[:4]) == [0.75, -90, 1, 200] and c[3].bools[0] == 1
        assert list(c[4].doubles[:4]) == [6, -150, 400, 50] and list(c[4].bools) == [1, 0]
        mix = struct.unpack(MIX_FORMAT, bytes(c[5].mix))
        assert mix == (1, 1, 1, 15000.0) + (0.0,) * 5 + (-90.0, 0.0, 0.0, 0.0, 2, 400.0, 0.0, 1)
        assert [e.ints[0] for e in events() if e.op == APPLY] == [0, 0, 1, 2, 3, 4]

    def test_messages_are_flushed(pool, capfd):
        a = arrays()
        update(a, 2, 0)
        assert capfd.readouterr().out == "ERROR: step num can not be smaller than 1"
        LIB.UpdateMode2(1, 501, byref(a["out"]), byref(a["err"]), a["alive"], a["c1"], a["c2"],
                        a["c3"], a["c4"], True)
        assert capfd.readouterr().out == "Warning: sim step is more than 5.000000 seconds\n"
        assert sum(e.op == OUTPUT for e in events()) == 501
        a = arrays(base=[4], lon=[9])
        update(a, 1)
        assert capfd.readouterr().out == "ERROR: the mixed mode num 9, 0, 0 is out of range\n"

    def test_counts_beyond_the_pool_records_touch_nothing(pool, capfd):
        """The pool records hold MAX members: a count from MAX + 1 on is refused with one
        message per call, no object is called, and the guard after each record stays whole."""
        def guarded(rec_type):
            class Guarded(Structure):
                _fields_ = [("rec", rec_type), ("guard", c_uint8 * 4096)]
            g = Guarded()
            ctypes.memset(byref(g), 0x77, sizeof(g))
            return g

        init, out, err = guarded(MultiInitMsg), guarded(MultiOutMsg), guarded(MultiErrorMsg)
        before = [bytes(g) for g in (init, out, err)]
        a = arrays()
        for n, message in [(MAX + 1, "ERROR: the numfighter %d is more than the %d fighters of "
                                     "the pool records; nothing is done\n" % (MAX + 1, MAX)),
                           (20, "ERROR: the numfighter 20 is more than the %d fighters of the "
                                "pool records; nothing is done\n" % MAX),
                           (50, "ERROR: the numfighter 50 is more than the %d fighters of the "
                                "pool records; nothing is done\n" % MAX),
                           (101, "ERROR: the numfighter is more than 100\n")]:
            LIB.MultiInit(n, byref(init.rec))
            LIB.MultiOutput(n, byref(out.rec))
            LIB.Update(n, 1, byref(out.rec), byref(err.rec), a["alive"], a["base"], a["lon"],
                       a["lat"], a["thrust"], a["c1"], a["c2"], a["c3"], a["c4"])
            assert LIB.GunLockWho(0, 0, n, byref(out.rec), a["alive"]) == 101
            assert capfd.readouterr().out == message * 4, n
        assert [bytes(g) for g in (init, out, err)] == before
        assert events() == []

    def test_geometry(pool):
        assert abs(LIB.angle(1, 0, 0, 0, 1, 0) - 90.0000015) < 1e-7
        assert LIB.angle(1, 1, 1, 1, 1, 1) == 0.0
        v = LIB.wgs84ToNED(30.0, 120.0, 6000.0, 30.0, 120.0, 5000.0)
        assert abs(v.down + 1000.0) < 1e-6 and abs(v.north) < 1e-6 and abs(v.east) < 1e-6
        # Straight up from (0, 0) with the nose up: 101 m above is a gun distance of exactly
        # 100 m (out), 101.5 m is in.
        assert not LIB.isGunLock(0, 0, 1000, 0, 90, 0, 0, 0, 1101)
        assert LIB.isGunLock(0, 0, 1000, 0, 90, 0, 0, 0, 1101.5)
        out = MultiOutMsg()
        for i, alt in enumerate([1000.0, 1101.5, 1300.0, 1101.5]):
            rec = getattr(out, "outData_%d" % i)
            rec.fAltitude, rec.fPitchAngle = alt, 90.0 if i == 0 else 0.0
        alive = BoolArr(*[True] * MAX)
        before = bytes(out)
        assert LIB.GunLockWho(0, 2, 4, byref(out), alive) == 3   # tie: the later index
        assert bytes(out) == before
        alive[3] = False
        assert LIB.GunLockWho(0, 2, 4, byref(out), alive) == 1
        assert LIB.GunLockWho(0, 2, 1, byref(out), alive) == 101
        assert LIB.GunLockWho(7, 2, 4, byref(out), alive) == 101

    def test_frame_conversion_agrees_with_pyproj():
        pyproj = pytest.importorskip("pyproj")
        import numpy as np
        to_ecef = pyproj.Transformer.from_crs("EPSG:4979", "EPSG:4978", always_xy=True)
        lat0, lon0, h0 = 31.5, 121.25, 4000.0
        for lat, lon, h in [(31.51, 121.26, 4200.0), (31.49, 121.2, 3000.0)]:
            p = np.array(to_ecef.transform(lon, lat, h))
            o = np.array(to_ecef.transform(lon0, lat0, h0))
            phi, lam = np.radians(lat0), np.radians(lon0)
            rot = np.array([[-np.sin(phi) * np.cos(lam), -np.sin(phi) * np.sin(lam), np.cos(phi)],
                            [-np.sin(lam), np.cos(lam), 0.0],
                            [-np.cos(phi) * np.cos(lam), -np.cos(phi) * np.sin(lam), -np.sin(phi)]])
            want = rot @ (p - o)
            got = LIB.wgs84ToNED(lat, lon, h, lat0, lon0, h0)
            # The short pi of the conversion moves the result by well under a millimetre here.
            assert np.allclose([got.north, got.east, got.down], want, atol=1e-3), (got, want)

    def test_record_layouts():
        assert sizeof(InitMsg) == 64 and sizeof(OutMsg) == 416 and sizeof(MultiOutMsg) == 4160
        assert sizeof(MultiErrorMsg) == 10 and sizeof(RecEvent) == 216
        assert struct.calcsize(MIX_FORMAT) == 65
