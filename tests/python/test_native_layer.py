"""The host-side layer over the native libraries (skyrook._native) from Python: a missing
library is an OSError and a missing entry an AttributeError, each naming it, when the pool or the
missile adapter is opened; never a crash. The faults of a library that the pool or the adapter
loads themselves (AeroCore.so, missile_core.so) need a process of their own, whose
LD_LIBRARY_PATH is fixed when it starts: they run in a child interpreter."""
import os
import shutil
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import skyrook
from skyrook import _native
from skyrook.basic import MsgCodec

PKG = os.path.dirname(os.path.abspath(skyrook.__file__))
MODELS = os.path.join(os.path.dirname(os.path.dirname(PKG)), "test_models")
PARTIAL = os.path.join(MODELS, "partial")

OPEN_FAULTS = [
    # name, open, exception, texts the message must hold
    ("pool library missing", lambda: _native.FighterPool.open("NoSuchBank.so"), OSError,
     ["fighter pool library NoSuchBank.so", os.path.join(PKG, "NoSuchBank.so")]),
    ("pool entry missing",
     lambda: _native.FighterPool.open(os.path.join(PARTIAL, "WingBank_without_angle.so")),
     AttributeError, ["WingBank_without_angle.so", "has no entry angle"]),
    ("adapter library missing", lambda: _native.MissileLib.open("no_such_shim.so"), OSError,
     ["missile adapter library no_such_shim.so"]),
    ("adapter entry missing",
     lambda: _native.MissileLib.open(os.path.join(PARTIAL, "missile_shim_without_UPDATE.so")),
     AttributeError, ["missile_shim_without_UPDATE.so", "has no entry UPDATE"]),
]


@pytest.mark.parametrize("name,open_,exc,texts", OPEN_FAULTS, ids=[c[0] for c in OPEN_FAULTS])
def test_open_faults_name_the_library_or_entry(name, open_, exc, texts):
    if not os.path.isdir(PARTIAL):
        pytest.skip("the partial test libraries are not built")
    for _ in range(2):  # nothing half-open is kept
        with pytest.raises(exc) as info:
            open_()
        for t in texts:
            assert t in str(info.value)


CHILD = textwrap.dedent("""
    import os, shutil, sys, tempfile
    from skyrook import _native
    pkg, kind, name = sys.argv[1], sys.argv[2], sys.argv[3]
    if kind == "lonely":  # a copy alone in a folder: the library it loads is nowhere to be found
        d = tempfile.mkdtemp()
        name = shutil.copy(os.path.join(pkg, name), d)
    cls = _native.FighterPool if "WingBank" in name else _native.MissileLib
    try:
        cls.open(name)
    except (OSError, AttributeError) as e:
        print(type(e).__name__ + ": " + str(e))
    else:
        print("opened")
""")

LOADED_FAULTS = [
    # name, LD_LIBRARY_PATH folder, how, library, exception, text
    ("flight model missing", "empty", "lonely", "WingBank.so", "OSError",
     "cannot load its flight model library AeroCore.so"),
    ("flight model entry missing", "no_entry", "package", "WingBank.so", "AttributeError",
     "AeroCore.so (loaded by WingBank.so) has no entry CreateFighterObj"),
    ("flight model makes no object", "null_object", "package", "WingBank.so", "OSError",
     "CreateFighterObj of the flight model library AeroCore.so (loaded by WingBank.so) returned no object"),
    ("missile model missing", "empty", "lonely", "missile_shim.so", "OSError",
     "cannot load its missile model library missile_core.so"),
    ("missile model entry missing", "core_no_export", "package", "missile_shim.so", "AttributeError",
     "missile_core.so (loaded by missile_shim.so) has no entry Export"),
]


@pytest.mark.parametrize("name,folder,how,lib,exc,text", LOADED_FAULTS, ids=[c[0] for c in LOADED_FAULTS])
def test_faults_of_the_loaded_libraries_fail_the_open(name, folder, how, lib, exc, text):
    path = os.path.join(MODELS, folder)
    if not os.path.isdir(path):
        pytest.skip("the test libraries are not built")
    env = dict(os.environ, LD_LIBRARY_PATH=path, PYTHONPATH=os.path.dirname(PKG))
    proc = subprocess.run([sys.executable, "-c", CHILD, PKG, how, lib], env=env,
                          capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr
    last = proc.stdout.strip().splitlines()[-1]
    assert last.startswith(exc + ": "), proc.stdout
    assert text in last


def test_pool_arrays_are_checked_before_the_call():
    pool = _native.FighterPool.open("WingBank.so")
    assert _native.FighterPool.open("WingBank.so") is pool
    assert pool.path == os.path.join(PKG, "WingBank.so")
    out, err = MsgCodec.MultiOutMsg(), MsgCodec.MultiErrorMsg()
    i32 = [np.zeros(10, np.int32) for _ in range(4)]
    cmd = [np.zeros(10) for _ in range(4)]
    with pytest.raises(IndexError, match="alive holds 2 members, fewer than the 4"):
        pool.Update(4, 1, out, err, np.ones(2, np.uint8), *i32, *cmd)
    with pytest.raises(TypeError, match="cmd1 must be"):
        pool.Update(4, 1, out, err, np.ones(10, np.uint8), *i32, np.zeros(10, np.float32), *cmd[1:])
    assert pool.GunLockWho(0, 0, 0, out, np.ones(10, np.uint8)) == 101


def test_missile_objects_through_the_layer():
    lib = _native.MissileLib.instance()
    assert lib.path == os.path.join(PKG, "missile_shim.so")
    h = lib.create_ptr()
    init = MsgCodec.MissileInitial()
    init.step_length, init.k_pn, init.missile_mode = 0.01, 3.0, 2
    assert lib.INITIALIZE(h, init) == 1
    d = MsgCodec.MissileDataIn()
    d.fighter_LLA = [160.0, 25.0, 10000.0]
    out = MsgCodec.MissileDataOut()
    out.INDEX = 7
    r = lib.UPDATE(h, d, out)
    assert (r.M_MASS, r.M_STATE, r.INDEX, r.M_ALTITUDE) == (200.0, 0.0, 7, 10000.0)
    assert out.M_MASS == 0.0  # the record passed in is not changed
    with pytest.raises(TypeError):
        lib.UPDATE(None, d, out)
