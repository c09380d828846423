"""docs/missile_envelopes.md against the system: the rows that carry the page's figures are flown
again with the page's own script (scripts/measure_missile_envelope.py, each shot in a fresh
process, as the page's tables were made) and must read exactly as the page shows them, and the
page's summary must name the longest hit and the first loss that its own tables hold.

A change to the missiles, the guidance, the launch rules or the flight of modes 0, 2 and 3 that
moves a figure fails here, naming the row: rerun the script and bring the page up to date."""
import importlib.util
import os
import re

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PAGE = os.path.join(ROOT, "docs", "missile_envelopes.md")
SCRIPT = os.path.join(ROOT, "scripts", "measure_missile_envelope.py")

_found = importlib.util.spec_from_file_location("measure_missile_envelope", SCRIPT)
mme = importlib.util.module_from_spec(_found)
_found.loader.exec_module(mme)


@pytest.fixture(autouse=True)
def _bounded_children(monkeypatch):
    monkeypatch.setattr(mme, "CHILD_TIMEOUT", 120)


def sections():
    """Each '#### ' heading of the page with the text up to the next heading."""
    with open(PAGE, encoding="utf-8") as f:
        text = f.read()
    parts = re.split(r"^(#{2,4} .*)$", text, flags=re.M)
    return {parts[i].strip(): parts[i + 1] for i in range(1, len(parts), 2)}


def section(heading):
    found = sections()
    assert heading in found, "docs/missile_envelopes.md has no section %r" % heading
    return found[heading]


# (case, kind, aspect, range at the trigger in m): the rows that carry the page's figures.
ENVELOPE_ROWS = [
    ("short-range hits at its seeker's reach from behind", "short", "behind", 10000),
    ("short-range is refused beyond its seeker's reach", "short", "head-on", 10001),
    ("medium-range head-on: the longest hit", "mid", "head-on", 78000),
    ("medium-range head-on: the first loss", "mid", "head-on", 78100),
    ("medium-range from behind: the longest hit", "mid", "behind", 32900),
    ("medium-range from behind: the first loss", "mid", "behind", 33000),
    ("medium-range at the BVR radar's reach", "mid", "head-on", 120000),
]


@pytest.mark.parametrize("case,kind,aspect,range_m", ENVELOPE_ROWS,
                         ids=[c[0] for c in ENVELOPE_ROWS])
def test_envelope_row_is_what_the_system_flies(case, kind, aspect, range_m):
    row = mme.envelope_row(mme.run_shot(kind, aspect, range_m))
    text = section(mme.envelope_heading(kind, aspect))
    assert row in text.splitlines(), (
        "%s: the shot flies as\n%s\nbut docs/missile_envelopes.md shows\n%s"
        % (case, row, "\n".join(l for l in text.splitlines() if l.startswith("| %d |" % range_m))))


# (case, kind, seconds after the launch at which the target is destroyed)
LOST_TARGET_ROWS = [
    ("short-range, target lost during the motor burn", "short", 0.5),
    ("short-range, target lost late", "short", 20),
    ("medium-range, target lost in mid-course", "mid", 10),
]


@pytest.mark.parametrize("case,kind,after", LOST_TARGET_ROWS, ids=[c[0] for c in LOST_TARGET_ROWS])
def test_lost_target_row_is_what_the_system_flies(case, kind, after):
    r = mme.run_shot(kind, "behind", mme.VANISH_RANGE[kind], after)
    row = mme.vanish_row(after, r)
    text = section(mme.vanish_heading(kind))
    assert row in text.splitlines(), "%s: the shot flies as\n%s\nbut the page shows\n%s" % (
        case, row, text.strip())
    # The round waits for the missile: code 2 comes only when it is lost.
    assert r["outcome"] == "lost" and r["code_2_after_red_destroyed_s"] > 20


@pytest.mark.parametrize("course", [0, 1], ids=["WVR", "BVR"])
def test_example_pilot_rows_are_what_the_system_flies(course):
    rows = mme.pilot_rows(mme.run_child(["pilot", course]))
    text = section(mme.pilot_heading(course)).splitlines()
    missing = [r for r in rows if r not in text]
    assert not missing, "the example pilot's match gives\n%s\nbut the page shows\n%s" % (
        "\n".join(rows), "\n".join(l for l in text if l.startswith("|")))


def page_rows(kind, aspect):
    """(range, outcome) of each row of one envelope table of the page, in page order."""
    rows = []
    for line in section(mme.envelope_heading(kind, aspect)).splitlines():
        m = re.match(r"^\| (\d+) \| ([^|]+) \|", line)
        if m:
            rows.append((int(m.group(1)), m.group(2).strip()))
    assert rows, "no table under %r" % mme.envelope_heading(kind, aspect)
    return rows


@pytest.mark.parametrize("kind,aspect", [("mid", "head-on"), ("mid", "behind")])
def test_summary_names_the_edge_of_each_table(kind, aspect):
    rows = page_rows(kind, aspect)
    ranges = [r for r, _ in rows]
    assert ranges == sorted(ranges), "the rows are not in range order: %s" % ranges
    outcomes = [o == "hit" for _, o in rows]
    edge = outcomes.index(False)
    assert all(outcomes[:edge]) and not any(outcomes[edge:]), (
        "hits and losses interleave, so no single longest range exists: %s" % rows)
    last_hit, first_loss = ranges[edge - 1], ranges[edge]
    assert first_loss - last_hit <= mme.RESOLUTION, (last_hit, first_loss)
    summary = section("## The longest ranges that hit")
    name = mme.name(kind).lower()
    line = next(l for l in summary.splitlines() if l.startswith("| %s |" % name))
    column = 2 if aspect == "head-on" else 3
    cell = [c.strip() for c in line.strip("|").split("|")][column - 1]
    assert cell == "hits out to %d m; lost from %d m" % (last_hit, first_loss), (
        "the summary's %s %s cell reads %r; the table's edge is %d / %d"
        % (name, aspect, cell, last_hit, first_loss))
    # The page's opening paragraph gives the same reach of the medium-range missile.
    with open(PAGE, encoding="utf-8") as f:
        opening = f.read().split("\n## ", 1)[0]
    said = "hits only from %d m in" if aspect == "head-on" else "from behind only from %d m in"
    assert said % last_hit in opening, (
        "the page's opening paragraph does not say %r" % (said % last_hit))


# (case, row of the pair table, what the page's advice says of it: the target the missile
#  chases once its seeker has taken over, and whether it hits)
PAIR_ROWS = [
    ("aimed at the leader of the pair: kept, hit", 0, "Red_0", True),
    ("aimed at the trailer: the leader taken at the seeker's first look, lost", 1, "Red_1", False),
    ("aimed at the leader by target choice 1: kept, hit", 2, "Red_1", True),
    ("aimed at the trailer of a pair 15 km apart: kept, hit", 3, "Red_0", True),
    ("aimed at the trailer from 19 km: kept, hit", 4, "Red_0", True),
    ("target destroyed in mid-course: the other enemy taken, lost", 5, "Red_1", False),
    ("target destroyed in the seeker's phase: the other enemy taken, lost", 6, "Red_1", False),
]


@pytest.mark.parametrize("case,index,chased,hit", PAIR_ROWS, ids=[c[0] for c in PAIR_ROWS])
def test_pair_row_is_what_the_system_flies(case, index, chased, hit):
    r = mme.run_pair(index)
    row = mme.pair_row(r)
    lines = section(mme.PAIR_HEADING).splitlines()
    assert row in lines, "%s: the shot flies as\n%s\nbut the page shows\n%s" % (
        case, row, "\n".join(l for l in lines if l.startswith("| " + mme.PAIR_CASES[index][0])))
    assert lines.index(row) == lines.index(mme.PAIR_HEADER.splitlines()[0]) + 2 + index
    assert (r["target_at_end"], mme.hits(r)) == (chased, hit), (case, r)
