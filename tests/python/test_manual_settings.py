"""docs/settings.md against the system: the table of `InitialData` settings names every attribute
that an `InitialData()` holds, no more, and each default it shows (for `WVR` and for `BVR`, where
it gives two) is the value that `InitialData()` of that course holds. The course is read at the
first import, so each course's values are taken in a process of its own."""
import ast
import json
import math
import os
import re
import subprocess
import sys
import textwrap

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PAGE = os.path.join(ROOT, "docs", "settings.md")
HEADING = "## The settings of `InitialData`"


def table():
    """(names, default cell) of each row of the page's table of settings."""
    with open(PAGE, encoding="utf-8") as f:
        text = f.read()
    assert HEADING in text, "docs/settings.md has no section %r" % HEADING
    rows = []
    for line in text.split(HEADING, 1)[1].split("\n|---", 1)[1].split("\n")[1:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        rows.append((re.findall(r"`([^`]+)`", cells[0]), cells[3]))
    assert rows, "no table under %r" % HEADING
    return rows


def literals(text):
    """The Python literals quoted in a piece of a cell, in order."""
    found = []
    for quoted in re.findall(r"`([^`]+)`", text):
        try:
            found.append(ast.literal_eval(quoted))
        except (ValueError, SyntaxError):
            pass  # a name, not a value
    return found


def defaults(cell, course):
    """The values a default cell gives for a course (0 WVR, 1 BVR): `a` or `a` / `b`."""
    parts = cell.split(" / ", 1)
    return literals(parts[min(course, len(parts) - 1)])


def system_values(course):
    """Every public attribute of a fresh `InitialData()` of the course, from a new process."""
    build = os.environ.get("SKYROOK_BUILD", os.path.join(ROOT, "build"))
    code = textwrap.dedent("""
        import json
        import skyrook.config as config
        config.competition_type = %d
        from skyrook.combat_arena import InitialData
        d = InitialData()
        out = {}
        for name in dir(d):
            value = getattr(d, name)
            if not name.startswith("_") and not callable(value):
                out[name] = [list(v) for v in value] if name == "NED" else (
                    list(value) if isinstance(value, list) else value)
        print(json.dumps(out))
    """ % course)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                       env=dict(os.environ, PYTHONPATH=os.path.join(build, "python")))
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout.strip().splitlines()[-1])


@pytest.fixture(scope="module", params=[0, 1], ids=["WVR", "BVR"])
def course(request):
    return request.param, system_values(request.param)


def same(shown, value, tol=5e-7):
    """A shown default against the value held: equal, reals to within `tol` (half the last digit
    that the page prints: six decimals for the headings, two for the start positions)."""
    if isinstance(shown, list):
        return (isinstance(value, list) and len(shown) == len(value)
                and all(same(a, b, tol) for a, b in zip(shown, value)))
    if isinstance(shown, bool) or isinstance(value, bool) or isinstance(shown, str):
        return type(shown) is type(value) and shown == value
    return isinstance(value, (int, float)) and math.isclose(shown, value, abs_tol=tol)


def test_the_table_names_every_setting_once():
    names = [n for row_names, _ in table() for n in row_names]
    held = set(system_values(0))
    assert sorted(names) == sorted(set(names)), "a setting has two rows: %s" % names
    assert set(names) == held, "the page lacks %s and names %s, which InitialData() lacks" % (
        sorted(held - set(names)), sorted(set(names) - held))


def test_each_default_is_the_value_held(course):
    index, values = course
    wrong = []
    for names, cell in table():
        shown = defaults(cell, index)
        if names == ["NED"]:
            # Fighter 0's start, the others in words: fighter 1 East negated, 2 and 3 North.
            n, e, down = values["NED"][0]
            expected = [[n, e, down], [n, -e, down], [-n, e, down], [-n, -e, down]]
            if not (len(shown) == 1 and same(shown[0], values["NED"][0], 0.005)
                    and same(values["NED"], expected)):
                wrong.append(("NED", shown, values["NED"]))
            continue
        assert len(shown) == len(names), "row %s: defaults %s" % (names, shown)
        for name, value in zip(names, shown):
            if not same(value, values[name]):
                wrong.append((name, value, values[name]))
    assert not wrong, "the page shows (setting, default, held): %s" % wrong


def _page_text():
    """The page with its lines joined, so that a quote wrapped over two lines reads whole."""
    with open(PAGE, encoding="utf-8") as f:
        return " ".join(f.read().split())


def _refusal(action):
    def run(tmp_path, monkeypatch):
        from skyrook.combat_arena import CombatEnv
        monkeypatch.chdir(tmp_path)
        env = CombatEnv()
        env.initial_data.log_tacview = False
        action(env, monkeypatch)
    return run


def _set(path, name, value):
    return _refusal(lambda e, mp: setattr(path(e), name, value))


def _preset_field(env, monkeypatch):
    monkeypatch.setattr(env.score_board.game_set.course, "area_size", "x")
    env.update([[0, 0.8, 1 / 9, 0, 0, 0, 0, 0, 0]] * 4)


def _reset_after(name, value):
    def act(env, monkeypatch):
        setattr(env.initial_data if name != "bonfire_lit" else env, name, value)
        env.reset()
    return _refusal(act)


def _decimal(text):
    from decimal import Decimal
    return Decimal(text)


def _zero_d(value):
    import numpy as np
    return np.array(value)


# (id, what the run script does, the error it gets): the page quotes each error as it stands
QUOTED_REFUSALS = [
    ("a preset field of the wrong type at update", _refusal(_preset_field), TypeError),
    ("an origin beyond the pole", _set(lambda e: e.initial_data, "originLatitude", 95), ValueError),
    ("an origin past the date line", _set(lambda e: e.initial_data, "originLongitude", 200), ValueError),
    ("a NaN hit distance", _set(lambda e: e.initial_data, "missile_dis", math.nan), ValueError),
    ("a negative rack", _set(lambda e: e.initial_data, "missiles_max_close", -1), ValueError),
    ("a rack above the limit", _set(lambda e: e.initial_data, "missiles_max_close", 65), ValueError),
    ("no cool-down", _set(lambda e: e.initial_data, "missile_close_cd", 0), ValueError),
    ("a negative tick count", _set(lambda e: e.world, "time_count", -10), ValueError),
    ("a step given as a Decimal", _set(lambda e: e, "bonfire_lit", _decimal("1.5")), TypeError),
    ("a side count given as a 0-d array", _set(lambda e: e.initial_data, "num_blue", _zero_d(2.0)),
     TypeError),
    ("control modes as a map", _reset_after("control_mode", map(int, "0000")), TypeError),
    ("a reset with a step of 2**63 - 1 ticks", _reset_after("bonfire_lit", 2 ** 63 - 1), OverflowError),
]


@pytest.mark.parametrize("run, error", [c[1:] for c in QUOTED_REFUSALS], ids=[c[0] for c in QUOTED_REFUSALS])
def test_each_refusal_the_page_quotes_is_the_one_given(tmp_path, monkeypatch, run, error):
    with pytest.raises(error) as info:
        run(tmp_path, monkeypatch)
    assert "`%s`" % info.value in _page_text(), "the page does not quote %r" % str(info.value)


@pytest.mark.parametrize("name", ["missiles_max_close", "missiles_max_mid"])
def test_the_rack_bounds_the_table_gives_are_the_ones_kept(name):
    """The table's "0 to N" of a rack: 0 and N are taken, -1 and N + 1 refused at the
    assignment."""
    from skyrook.ScenarioCfg import InitialData
    with open(PAGE, encoding="utf-8") as f:
        row = next(line for line in f if line.startswith("| `%s` |" % name))
    bounds = re.search(r"(\d+) to (\d+)", row)
    assert bounds, "the row of %s gives no bounds: %s" % (name, row)
    least, most = int(bounds.group(1)), int(bounds.group(2))
    d = InitialData()
    for value in (least, most):
        setattr(d, name, value)
        assert getattr(d, name) == value
    for value in (least - 1, most + 1):
        with pytest.raises(ValueError):
            setattr(d, name, value)
