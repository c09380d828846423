"""docs/flight_model.md against the flight model: a few rows of its measured mode-1 tables (the
steepest climb held, the settling of path orders, orders beyond the climb envelope, the slowest
order) are flown again with the repository's measuring script, and each must stand on the page
as the script prints it. A change of the model that the page does not follow fails here; rerun
scripts/measure_flight_envelope.py and put its tables on the page. The script's own rule for a
held climb is checked too: monotone in the climb angle from a start other than its own. So is
the page's word that mode 4's heading hold flies exactly as its track hold does under the
path-based codes, in dives and climbs."""
import importlib.util
import math
import os
import re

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


def turn_of_blue0(script, bench, monkeypatch, path_pitch, lateral):
    """Blue_0's flight-path headings, one per step, in a turn towards heading 30 under mode 4's
    lateral code `lateral` (0 heading, 3 track), after 15 s of the path pitch heading north from
    its default start (240 m/s held by the throttle)."""
    env = bench.env
    monkeypatch.setattr(env.initial_data, "orientation", [0.0] * 4)
    monkeypatch.setattr(env.initial_data, "control_mode", [4] * 4)
    for f in env.world.fighters:
        f.autopilot_mode = [2, 3, 0]  # path pitch, ground track, speed by the throttle
    env.reset()
    blue0 = env.world.fighters[0]
    north = script.mode1_command(240, path_pitch, 0)  # mode 4 scales u0 to u2 as mode 1 does
    for _ in range(150):
        env.update([north] * 4)
    assert abs(blue0.fc_data.fPathPitchAngle - path_pitch) < 1.0
    blue0.autopilot_mode = [2, lateral, 0]
    turn = script.mode1_command(240, path_pitch, 30)
    headings = []
    for _ in range(100):
        env.update([turn] * 4)
        headings.append(blue0.fc_data.fPathYawAngle)
    return headings


def heading_against_track(script, bench, monkeypatch, path_pitch):
    """How far apart (degrees) the heading hold and the track hold take Blue_0's path in the
    same turn."""
    nose = turn_of_blue0(script, bench, monkeypatch, path_pitch, 0)
    track = turn_of_blue0(script, bench, monkeypatch, path_pitch, 3)
    return max(abs(math.remainder(a - b, 360)) for a, b in zip(nose, track))


@pytest.mark.timeout(60)
@pytest.mark.parametrize("path_pitch", [-25, -45, -65, 20])
def test_heading_hold_flies_as_the_track_hold_as_the_page_says(script, bench, monkeypatch,
                                                               path_pitch):
    said = re.search(r"flies exactly as the track\s+hold does, at every pitch", page())
    assert said, "the page no longer says that the heading hold flies as the track hold does"
    apart = heading_against_track(script, bench, monkeypatch, path_pitch)
    assert apart == 0.0, (
        "at a path pitch of %d° the heading hold turns unlike the track hold (%.3f° apart), "
        "though the page says it flies exactly as the track hold does" % (path_pitch, apart))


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
