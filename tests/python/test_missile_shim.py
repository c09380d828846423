"""missile_shim through ctypes, declared as the missile agents declare it: the exported
signatures (records by value), the handles, the pass-through of INDEX, a short engagement, and
what happens without missile_core or with a null handle."""
import ctypes
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import skyrook
from skyrook.utils import GeoFrames as gf
from native_records import MissileDataIn, MissileDataOut, MissileInitial

PKG = os.path.dirname(os.path.abspath(skyrook.__file__))
SHIM = os.path.join(PKG, "missile_shim.so")


def declare(lib):
    lib.create_ptr.restype = ctypes.c_void_p
    lib.create_ptr.argtypes = []
    lib.INITIALIZE.restype = ctypes.c_int32
    lib.INITIALIZE.argtypes = [ctypes.c_void_p, MissileInitial]
    lib.UPDATE.restype = MissileDataOut
    lib.UPDATE.argtypes = [ctypes.c_void_p, MissileDataIn, MissileDataOut]
    return lib


@pytest.fixture(scope="module")
def shim():
    return declare(ctypes.CDLL(SHIM))


def initial(step=0.01, mode=1, k_pn=3.0, index=0):
    return MissileInitial(step, k_pn, mode, index)


def data_in(launcher_ned=(0.0, 0.0, -10000.0), vel_ned=(250.0, 0.0, 0.0), aim_ned=(30000.0, 0.0, -10000.0),
            launch=0, hit=0):
    d = MissileDataIn()
    lon, lat, alt = gf.ned_to_wgs84(list(launcher_ned))
    d.fighter_LLA[:] = [lon, lat, alt]
    d.fighter_v[:] = [vel_ned[0], -vel_ned[2], vel_ned[1]]
    d.fighter_angle[:] = [0.0, 0.0, 0.0]
    d.fighter_tra_angle[:] = [0.0, 0.0]
    lon, lat, alt = gf.ned_to_wgs84(list(aim_ned))
    d.target_LLA[:] = [lon, lat, alt]
    d.launch_num = launch
    d.hit_label = hit
    return d


def test_record_sizes():
    assert ctypes.sizeof(MissileInitial) == 24
    assert ctypes.sizeof(MissileDataIn) == 120
    assert ctypes.sizeof(MissileDataOut) == 176
    assert MissileDataOut.INDEX.offset == 168


@pytest.mark.parametrize("step, result, substeps_time", [
    (0.01, 1, 0.01), (0.005, 2, 0.005), (0.015, 2, 0.015), (0.02, 1, 0.02)])
def test_initialize_results_and_first_launched_update(shim, step, result, substeps_time):
    h = shim.create_ptr()
    assert h
    assert shim.INITIALIZE(h, initial(step)) == result
    out = shim.UPDATE(h, data_in(launch=1), MissileDataOut())
    assert out.M_STATE == 1.0
    assert out.TIME_FIRE == pytest.approx(substeps_time, abs=1e-12)


@pytest.mark.parametrize("step", [0.145, 0.0, -0.01, float("nan")])
def test_rejected_step_length(shim, capfd, step):
    h = shim.create_ptr()
    rec = initial(step)
    assert shim.INITIALIZE(h, rec) == 0
    assert capfd.readouterr().out == "仿真步长输入错误！！！"
    assert rec.missile_mode == 1  # the caller's record is untouched
    before = MissileDataOut()
    out = shim.UPDATE(h, data_in(launch=1), before)
    assert capfd.readouterr().out == "仿真步长更新错误！！！"
    assert out.M_STATE == 0.0 and out.TIME_FIRE == 0.0


@pytest.mark.parametrize("field, index", [("fighter_LLA", 0), ("fighter_LLA", 1),
                                          ("target_LLA", 0), ("target_LLA", 1), ("target_LLA", 2)])
def test_non_number_launcher_or_aim_position_ends_the_flight_as_lost(shim, field, index):
    h = shim.create_ptr()
    assert shim.INITIALIZE(h, initial()) == 1
    d = data_in(launch=1)
    getattr(d, field)[index] = float("nan")
    out = shim.UPDATE(h, d, MissileDataOut())
    assert out.M_STATE == 4.0
    assert shim.UPDATE(h, d, out).TIME_FIRE == out.TIME_FIRE  # no longer flown


def test_handles_independent_and_records_by_value(shim):
    a, b = shim.create_ptr(), shim.create_ptr()
    assert a and b and a != b
    assert shim.INITIALIZE(a, initial(mode=1)) == 1
    assert shim.INITIALIZE(b, initial(mode=2)) == 1
    din = data_in(launch=1)
    passed = MissileDataOut()
    passed.INDEX = 7
    out_a = shim.UPDATE(a, din, passed)
    assert passed.M_STATE == 0.0 and passed.TIME_FIRE == 0.0 and passed.INDEX == 7
    assert din.launch_num == 1 and din.hit_label == 0
    assert out_a.INDEX == 7 and out_a.M_STATE == 1.0 and out_a.MISSILE_TYPE == 1.0
    out_b = shim.UPDATE(b, data_in(launch=0), MissileDataOut())
    assert out_b.M_STATE == 0.0 and out_b.MISSILE_TYPE == 2.0 and out_b.M_MASS == 200.0
    assert out_b.INDEX == 0
    out_a2 = shim.UPDATE(a, din, out_a)
    assert out_a2.TIME_FIRE == pytest.approx(0.02)


def test_null_handle_does_nothing(shim, capfd):
    assert shim.INITIALIZE(None, initial()) == 0
    prev = MissileDataOut()
    prev.INDEX = 5
    for _ in range(20):
        out = shim.UPDATE(None, data_in(launch=1), prev)
    assert out.M_STATE == 4.0 and out.INDEX == 5
    said = capfd.readouterr().out
    assert said.count("\n") <= 2  # one message per kind at most, not one per call


def test_short_range_engagement_through_ctypes(shim):
    """A target flying straight and level 5 km ahead is passed within the 20 m hit radius."""
    h = shim.create_ptr()
    assert shim.INITIALIZE(h, initial(0.01, 1)) == 1
    launcher = [0.0, 0.0, -10000.0]
    target = [5000.0, 0.0, -10000.0]
    out = MissileDataOut()
    best = (1e12, None)
    for k in range(1400):
        launcher[0] += 2.5
        target[0] += 2.5
        out = shim.UPDATE(h, data_in(launcher, aim_ned=target, launch=1 if k >= 10 else 0), out)
        if k >= 10:
            n, e, d = gf.wgs84ToNED(out.M_LATITUDE, out.M_LONGITUDE, out.M_ALTITUDE)
            dist = ((n - target[0]) ** 2 + (e - target[1]) ** 2 + (d - target[2]) ** 2) ** 0.5
            if dist < best[0]:
                best = (dist, out.TIME_FIRE)
    assert best[0] < 20.0
    assert best[1] == pytest.approx(10.42, abs=0.02)


_PROBE = textwrap.dedent("""
    import ctypes, sys
    lib = ctypes.CDLL(sys.argv[1])
    lib.create_ptr.restype = ctypes.c_void_p
    h = lib.create_ptr()
    print("HANDLE", h)
""")


def _probe(shim_path, env_extra):
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    env.update(env_extra)
    r = subprocess.run([sys.executable, "-c", _PROBE, shim_path], capture_output=True, text=True,
                       env=env, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout


def test_missing_core_library(tmp_path):
    lone = tmp_path / "missile_shim.so"
    shutil.copy(SHIM, lone)
    out = _probe(str(lone), {})
    assert "cannot load missile_core.so" in out
    assert "HANDLE None" in out


def _library_without_export(tmp_path):
    """A folder with a loadable missile_core.so that has no "Export": a copy of the maths library."""
    with open("/proc/self/maps") as maps:
        paths = [ln.split()[-1] for ln in maps if "/libm.so" in ln or "/libm-" in ln]
    assert paths, "the maths library is not mapped"
    d = tmp_path / "fake"
    d.mkdir()
    shutil.copy(paths[0], d / "missile_core.so")
    return d


def test_core_without_export(tmp_path):
    d = _library_without_export(tmp_path)
    shutil.copy(SHIM, d / "missile_shim.so")
    out = _probe(str(d / "missile_shim.so"), {})
    assert 'no entry "Export"' in out
    assert "HANDLE None" in out


def test_ld_library_path_comes_first(tmp_path):
    """The bare-name load follows the standard search order: LD_LIBRARY_PATH before RUNPATH."""
    d = _library_without_export(tmp_path)
    out = _probe(SHIM, {"LD_LIBRARY_PATH": str(d)})
    assert 'no entry "Export"' in out
    out = _probe(SHIM, {})
    assert "HANDLE None" not in out
