"""docs/flight_model.md against the flight model: a few rows of its measured mode-1 tables (the
steepest climb held, the settling of path orders, orders beyond the climb envelope, the slowest
order) are flown again with the repository's measuring script, and each must stand on the page
as the script prints it. A change of the model that the page does not follow fails here; rerun
scripts/measure_flight_envelope.py and put its tables on the page. The climb table's figures are
checked to be what the page says they are, the steepest of an unbroken run of held climbs from
+1 deg, and the page's own cases of climbs held above a failed one, and of other starts, are
flown. So is the page's word that mode 4's heading hold flies exactly as its track hold does
under the path-based codes, in dives and climbs."""
import contextlib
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
    ("climb", lambda s, b: s.climb_rows(b, [150])[0]),
    ("climb", lambda s, b: s.climb_rows(b, [250])[0]),
    ("settling", lambda s, b: s.settle_row(b, -60)),
    ("settling", lambda s, b: s.settle_row(b, 0)),
    ("beyond", lambda s, b: s.beyond_row(b, 30, 250)),
    ("beyond", lambda s, b: s.beyond_row(b, 90, 250)),
    ("slow", lambda s, b: s.slow_row(b)),
], ids=["steepest climb at 150 m/s", "steepest climb at 250 m/s", "settling at -60 deg", "settling level",
        "+30 deg at 250 m/s", "+90 deg at 250 m/s", "slowest order"])
def test_measured_rows_stand_on_the_page(script, bench, mark, measure):
    row = measure(script, bench)
    assert row in table_after(page(), mark), (
        "the flight model now gives\n  %s\nwhich the page's %r table does not show" % (row, mark))


def degrees_on_page(cell):
    """The whole degrees of a table cell or text figure such as "+12°" or "−30°"."""
    return int(cell.replace("\u2212", "-").rstrip("°"))


def climb_table():
    """The page's climb table: {speed (m/s): (held for 60 s, held for 5 s)} in degrees."""
    table = {}
    for row in table_after(page(), "climb")[2:]:
        speed, held60, held5 = [c.strip() for c in row.strip("|").split("|")]
        table[int(speed.split()[0])] = (degrees_on_page(held60), degrees_on_page(held5))
    return table


@contextlib.contextmanager
def blue0_started(bench, down):
    """Blue_0 started `down` m (`InitialData.NED` down, negative up) at its default place."""
    data = bench.env.initial_data
    saved = list(data.NED[0])
    data.NED[0] = [saved[0], saved[1], down]
    try:
        yield
    finally:
        data.NED[0] = saved


@pytest.mark.timeout(120)
@pytest.mark.parametrize("speed", [150, 250, 350])
def test_each_climb_figure_ends_an_unbroken_run_of_held_climbs(script, bench, speed):
    # The page's figure for a hold time: every whole-degree climb from +1 deg up to it held for
    # that long, the next one not. At 150 m/s from the default start +12 deg is held for 60 s
    # above a failed +11 deg: a table taking the steepest climb held would read +12 deg there.
    figures = climb_table()[speed]
    for hold, figure in zip(script.HOLD_SECONDS, figures):
        held = [script.climb_hold(bench, speed, p, hold) >= hold for p in range(1, figure + 2)]
        assert held[:-1] == [True] * figure and not held[-1], (
            "at %d m/s the page gives +%d° as the steepest climb held for %d s with every "
            "shallower one, but the climbs from +1° held: %s" % (speed, figure, hold, held))


def test_the_orders_beyond_the_envelope_are_steeper_than_any_climb_held():
    briefly = {v: held5 for v, (_, held5) in climb_table().items()}
    for row in table_after(page(), "beyond")[2:]:
        order = re.match(r"\| ([+\u2212]\d+°) at (\d+) m/s", row)
        assert order, row
        pitch, speed = degrees_on_page(order.group(1)), int(order.group(2))
        assert pitch > briefly[speed], (
            "the page gives %r beyond the envelope, yet its climb table holds +%d° briefly at "
            "%d m/s" % (row, briefly[speed], speed))


@pytest.mark.timeout(120)
def test_a_steeper_climb_held_above_a_failed_one_as_the_page_says(script, bench):
    found = re.search(r"at (\d+) m/s, \+(\d+)° is held for only ([\d.]+) s, its speed then "
                      r"past\s+(\d+) m/s at (\d+) m, while \+(\d+)° is held for 60 s", page())
    assert found, "the page no longer gives its case of a climb held above a failed one"
    speed, failed, seconds, past, height, steeper = found.groups()
    speed, failed, steeper = int(speed), int(failed), int(steeper)
    assert steeper > failed
    assert "%.1f" % script.climb_hold(bench, speed, failed, 60) == seconds
    o = bench.env.world.fighters[0].fc_data  # as it left the band
    assert o.fTrueAirSpeed > speed + 1.0, "the speed fell out of the band, not past the order"
    assert ("%.0f" % o.fTrueAirSpeed, "%.0f" % o.fAltitude) == (past, height)
    assert script.climb_hold(bench, speed, steeper, 60) >= 60


@pytest.mark.timeout(120)
def test_the_climb_figures_from_starts_higher_and_lower_stand_on_the_page(script, bench):
    found = re.search(r"started 300 m higher \(`InitialData.NED` down\s+\u2212(\d+) m in place "
                      r"of \u2212(\d+) m\) holds (.+?) for 60 s by the same rule, and 300 m\s+"
                      r"lower (.+?)\.", page())
    assert found, "the page no longer gives the climb figures from other starts"
    higher, default, figures_higher, figures_lower = found.groups()
    assert int(default) - int(higher) == -300
    for down, figures in ((-int(higher), figures_higher),
                          (-int(default) + 300, figures_lower)):
        given = [degrees_on_page(f) for f in re.findall(r"[+\u2212]\d+°", figures)]
        with blue0_started(bench, down):
            flown = [script.steepest_climbs(bench, v, (60,))[0] for v in script.SPEEDS]
        assert flown == given, "started at NED down %d m: %s flown, %s on the page" % (
            down, flown, given)


@pytest.mark.timeout(120)
def test_the_climb_rule_is_monotone_from_another_start(script, bench):
    # From 10.3 km heading north, 15 km north and east of the origin, at 150 m/s: a rule that
    # takes a speed still falling through the 1 m/s band for a capture failed +3 deg there
    # while passing +1, +2 and +4 to +20 deg. (Held climbs do form a run from this start; from
    # the default start they do not, which the tests above fly.)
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
