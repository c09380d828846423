"""The package's import-time interpreter check: an interpreter that cannot load the build's
extension modules, or cannot import numpy, gets one ImportError naming the build's interpreter
and the command line to use; the build's interpreter and a virtual environment of it that sees
numpy import the package as before. Every case runs in a child process in a temporary folder."""
import os
import subprocess
import sys

import pytest

import skyrook

try:
    from skyrook import _build_interpreter as BUILT
except ImportError:  # pragma: no cover - a source tree has no record
    BUILT = None

pytestmark = pytest.mark.skipif(BUILT is None, reason="not a build folder (no interpreter record)")

PKG_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(skyrook.__file__)))
IMPORT = "import skyrook.combat_arena; print('imported')"


def run(python, code, cwd, extra_env=None):
    env = dict(os.environ, PYTHONPATH=PKG_PARENT)
    env.pop("PYTHONHOME", None)
    env.update(extra_env or {})
    return subprocess.run([python, "-c", code], cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=120)


def assert_refused(r, problem):
    assert r.returncode != 0, r.stdout
    last = r.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: "), r.stderr
    assert "No module named" not in r.stderr
    assert "built for %s (Python %s)" % (BUILT.executable, BUILT.version) in last
    assert problem in last
    assert last.endswith("PYTHONPATH=%s %s your_script.py" % (PKG_PARENT, BUILT.executable)), last


REFUSED = [
    pytest.param("import sys; sys.modules['numpy'] = None; " + IMPORT,
                 "cannot import numpy", id="numpy-hidden"),
    pytest.param("import importlib.machinery as m; "
                 "m.EXTENSION_SUFFIXES[:] = ['.cpython-399-x86_64-linux-gnu.so', '.abi3.so', '.so']; "
                 + IMPORT, "not the build's *" + BUILT.extension_suffix if BUILT else "",
                 id="other-extension-suffix"),
]


@pytest.mark.parametrize("code, problem", REFUSED)
def test_an_interpreter_that_cannot_load_the_build_is_refused_by_name(tmp_path, code, problem):
    r = run(BUILT.executable, code, tmp_path)
    assert_refused(r, problem)
    # The message names the interpreter that was used.
    assert "this interpreter, %s (Python " % BUILT.executable in r.stderr


def test_the_builds_interpreter_imports_the_package(tmp_path):
    r = run(BUILT.executable, IMPORT, tmp_path)
    assert (r.returncode, r.stdout.strip()) == (0, "imported"), r.stderr


@pytest.mark.parametrize("system_site, works", [
    pytest.param(True, True, id="with-system-numpy"),
    pytest.param(False, False, id="without-numpy"),
])
def test_a_virtual_environment_of_the_builds_interpreter(tmp_path, system_site, works):
    venv = tmp_path / "venv"
    cmd = [BUILT.executable, "-m", "venv", "--without-pip", str(venv)]
    if system_site:
        cmd.insert(4, "--system-site-packages")
    made = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if made.returncode != 0:
        pytest.skip("venv is not available: " + made.stderr.strip()[-200:])
    python = str(venv / "bin" / "python3")
    probe = run(python, "import numpy", tmp_path)
    if (probe.returncode == 0) != works:
        pytest.skip("numpy is %sreachable from this venv" % ("" if probe.returncode == 0 else "not "))
    r = run(python, IMPORT, tmp_path)
    if works:
        assert (r.returncode, r.stdout.strip()) == (0, "imported"), r.stderr
    else:
        assert_refused(r, "cannot import numpy")
        assert "this interpreter, %s (Python " % python in r.stderr


def other_pythons_on_path():
    built = os.path.realpath(BUILT.executable) if BUILT else None
    seen, found = set(), []
    for d in os.get_exec_path():
        p = os.path.join(d, "python3")
        if os.path.isfile(p) and os.access(p, os.X_OK):
            real = os.path.realpath(p)
            if real != built and real not in seen:
                seen.add(real)
                found.append(p)
    return found


def test_other_python3_on_the_path_imports_or_is_refused_by_name(tmp_path):
    """Each python3 on PATH other than the build's (pyenv, another version): it imports the
    package only if it can load the build's modules and numpy; otherwise the one clear error."""
    pythons = other_pythons_on_path()
    if not pythons:
        pytest.skip("no other python3 on PATH")
    for python in pythons:
        probe = run(python, "import importlib.machinery as m, importlib.util as u; "
                    "print(%r in m.EXTENSION_SUFFIXES and u.find_spec('numpy') is not None)"
                    % BUILT.extension_suffix, tmp_path)
        if probe.returncode != 0:
            continue  # not a working Python 3 interpreter (a shim with no version set, ...)
        r = run(python, IMPORT, tmp_path)
        if probe.stdout.strip() == "True":
            assert r.returncode == 0, (python, r.stderr)
        else:
            assert_refused(r, "")
            assert "cannot import numpy" in r.stderr or "not the build's" in r.stderr
