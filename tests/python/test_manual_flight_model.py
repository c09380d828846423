"""docs/flight_model.md against the flight model: a few rows of its measured mode-1 tables (the
steepest climb held, the settling of path orders, an order beyond the climb envelope) are flown
again with the repository's measuring script, and each must stand on the page as the script
prints it. A change of the model that the page does not follow fails here; rerun
scripts/measure_flight_envelope.py and put its tables on the page."""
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
], ids=["steepest climb at 250 m/s", "settling at -60 deg", "settling level",
        "+30 deg at 250 m/s"])
def test_measured_rows_stand_on_the_page(script, bench, mark, measure):
    row = measure(script, bench)
    assert row in table_after(page(), mark), (
        "the flight model now gives\n  %s\nwhich the page's %r table does not show" % (row, mark))
