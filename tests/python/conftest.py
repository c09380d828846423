import contextlib
import faulthandler
import os
import signal
import sys

import pytest

# The built package lives in build/python (or $SKYROOK_BUILD/python).
_build = os.environ.get("SKYROOK_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
sys.path.insert(0, os.path.abspath(os.path.join(_build, "python")))

# Tests write only into temporary folders. The environment opens its record folder, tmp/, in the
# working directory: a test that lets it (or a child process) run in the checkout, or in the
# folder pytest was started from, fails at teardown with its own name.
_ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
_WATCHED = sorted({os.path.join(_ROOT, "tmp"), os.path.join(os.getcwd(), "tmp")})

# What a hang that the per-test bound cannot break is given on top of that bound.
HARD_GRACE = 30
_real_stderr = None  # a copy of the terminal's standard error, which no capture redirects


def pytest_configure(config):
    # The network tests carry per-test bounds (pytest.mark.timeout): without the plugin they would
    # be ignored and a hang would stop the run for ever, so the run refuses to start instead.
    if not config.pluginmanager.hasplugin("timeout"):
        raise pytest.UsageError(
            "the tests need the pytest-timeout plugin (Debian: python3-pytest-timeout, which "
            "scripts/setup.sh installs); it is missing or disabled")
    global _real_stderr
    _real_stderr = os.dup(sys.stderr.fileno())  # the capture is suspended here


@contextlib.contextmanager
def hang_backstop(seconds):
    """Ends the run `seconds` from now, with every thread's traceback on the terminal's standard
    error, unless the block has finished by then: the bound of a call that no signal can stop
    (native code that never checks for signals)."""
    faulthandler.dump_traceback_later(float(seconds), exit=True, file=_real_stderr)
    try:
        yield
    finally:
        faulthandler.cancel_dump_traceback_later()


@pytest.fixture(autouse=True)
def _hard_bound(request):
    """The backstop of a test's bound. pytest-timeout fails the test through a signal, which a
    wait reaches only where it checks for signals; a hang that never checks (a faulty wait in
    native code) still ends the run HARD_GRACE seconds later, with every thread's traceback
    (the test's own function among them) on standard error."""
    marker = request.node.get_closest_marker("timeout")
    seconds = None
    if marker is not None:
        seconds = marker.kwargs.get("timeout", marker.args[0] if marker.args else None)
    if not seconds:
        yield
        return
    with hang_backstop(float(seconds) + HARD_GRACE):
        yield


@pytest.fixture
def ctrl_c():
    """SIGINT raises KeyboardInterrupt for the test, restored after it. A run started with SIGINT
    ignored (a background job of a script) has no such handler: Python installs none then."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


@pytest.fixture
def class_sensors():
    """InitialData's class-level sensor values, put back as they were after the test, pass or
    fail, so that one fault stays one failure (every later observation reads them). pytest's
    monkeypatch cannot do it: it saves the class's descriptor, not the value."""
    from skyrook.ScenarioCfg import InitialData
    saved = [(n, getattr(InitialData, n)) for n, v in vars(InitialData).items()
             if type(v).__name__ == "ClassAndInstanceSetting"]
    assert saved, "no class-level setting found"
    yield
    for name, value in saved:
        setattr(InitialData, name, value)


@pytest.fixture(autouse=True)
def _no_records_outside_temporary_folders():
    before = [os.path.lexists(p) for p in _WATCHED]
    yield
    appeared = [p for p, was in zip(_WATCHED, before) if not was and os.path.lexists(p)]
    if appeared:
        pytest.fail("this test wrote outside its temporary folders: %s appeared"
                    % ", ".join(appeared), pytrace=False)
