"""docs/flight_model.md against the flight model: a few rows of its measured mode-1 tables (the
steepest climb held, the settling of path orders, orders beyond the climb envelope, the slowest
order) are flown again with the repository's measuring script, and each must stand on the page
as the script prints it. A change of the model that the page does not follow fails here; rerun
scripts/measure_flight_envelope.py and put its tables on the page. The script's own rule for a
held climb is checked too: monotone in the climb angle from a start other than its own."""
import importlib.util
import os

import pytest

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
PAGE = os.path.join(ROOT, "docs", "flight_model.md")
SCRIPT = os.path.join(ROOT, "scripts", "measure_flight_envelope.py")


def page():
    with open(PAGE, encoding="utf-8") as f:
        return f.read()


def table_after(text, mark):
    """The rows of the Markdown table that follows the comment `<!-- flight-envelope: mark -->`."""
    tail = text.split("<!-- flight-envelope: %s -->" % mark, 1)
    assert len(tail) == 2, "the page has no %r table" % mark
    rows = []
    for line in tail[1].lstrip("\n").splitlines():
        if not line.startswith("|"):
            break
        rows.append(line.strip())
    return rows


@pytest.fixture(scope="module")
def script():
    found = importlib.util.spec_from_file_location("measure_flight_envelope", SCRIPT)
    mod = importlib.util.module_from_spec(found)
    found.loader.exec_module(mod)
    return mod


@pytest.fixture(scope="module")
def bench(script):
    b = script.Bench()
    yield b
    b.close()


@pytest.mark.timeout(120)
@pytest.mark.parametrize("mark, measure", [
    ("climb", lambda s, b: s.climb_rows(b, [250])[0]),
    ("settling", lambda s, b: s.settle_row(b, -60)),
    ("settling", lambda s, b: s.settle_row(b, 0)),
    ("beyond", lambda s, b: s.beyond_row(b, 30, 250)),
    ("beyond", lambda s, b: s.beyond_row(b, 90, 250)),
    ("slow", lambda s, b: s.slow_row(b)),
], ids=["steepest climb at 250 m/s", "settling at -60 deg", "settling level",
        "+30 deg at 250 m/s", "+90 deg at 250 m/s", "slowest order"])
def test_measured_rows_stand_on_the_page(script, bench, mark, measure):
    row = measure(script, bench)
    assert row in table_after(page(), mark), (
        "the flight model now gives\n  %s\nwhich the page's %r table does not show" % (row, mark))


@pytest.mark.timeout(120)
def test_the_climb_rule_is_monotone_from_another_start(script, bench):
    # From 10.3 km heading north, 15 km north and east of the origin, at 150 m/s: a rule that
    # takes a speed still falling through the 1 m/s band for a capture failed +3 deg there
    # while passing +1, +2 and +4 to +20 deg.
    data = bench.env.initial_data
    saved = [list(data.NED[0]), data.orientation[0]]
    data.NED[0] = [15000.0, 15000.0, -10300.0]
    data.orientation[0] = 0.0
    try:
        held = [script.climb_hold(bench, 150, p) >= 60 for p in range(1, 16)]
    finally:
        data.NED[0], data.orientation[0] = saved
    assert held[0] and not held[-1], held
    assert held == sorted(held, reverse=True), "a held climb above a failed one: %s" % held


@pytest.mark.parametrize("now, before, pitch, expected", [
    (150.5, 150.8, 3.2, False),   # still falling through the 1 m/s band: no capture yet
    (149.2, 148.9, 3.2, True),    # the speed lost has come back
    (150.0, 150.0, 3.2, True),    # steady on the order
    (149.2, 148.9, 4.5, False),   # path pitch off the order
    (148.8, 148.5, 3.2, False),   # not yet back within 1 m/s
], ids=["falling", "back", "steady", "pitch off", "still slow"])
def test_a_climb_is_captured_only_once_the_speed_comes_back(script, now, before, pitch,
                                                             expected):
    assert script.captured(150, 3, now, before, pitch) is expected
