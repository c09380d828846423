"""The user's manual pages on commands and rules against the system itself.

docs/rules.md must list every termination code the environment produces and every column of the
result table the score board prints; docs/commands.md every control mode (name and code) and the
target choice table as the environment maps it, and the errors of a bad command as the environment
words them. The codes, columns, modes, mappings and messages are taken
from the running system, so a change there that the manual does not follow fails here, naming
what is missing or wrong.
"""
import contextlib
import io
import os
import re

import pytest

from skyrook.basic.MsgCodec import ControlMode
from skyrook.combat_arena import CombatEnv

DOCS = os.path.join(os.path.dirname(__file__), "..", "..", "docs")
LEVEL = [0, 0.8, 1 / 9, 0, 0, 0, 0, 0, 0]


def read_doc(name):
    with open(os.path.join(DOCS, name), encoding="utf-8") as f:
        return f.read()


def table_rows(text):
    """The cells of every Markdown table row, stripped."""
    return [[c.strip() for c in line.strip().strip("|").split("|")]
            for line in text.splitlines() if line.lstrip().startswith("|")]


@pytest.fixture
def env(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the record folder goes there
    e = CombatEnv()
    e.initial_data.log_tacview = False
    e.reset()
    return e


def produced_codes(env):
    """Every termination code, each brought about in the system and judged by it."""
    fighters = env.world.fighters
    board = env.score_board

    def judge(dead=(), occupied=False, past_time=False):
        for i, f in enumerate(fighters):
            f.combat_data.survive_info = i not in dead
        board.is_occupy_done = occupied
        saved = env.max_len
        if past_time:
            env.max_len = env.time_count
        try:
            return env._terminal_judge()
        finally:
            env.max_len = saved

    situations = {
        "running": {},
        "time limit": {"past_time": True},
        "blue destroyed": {"dead": (0, 1)},
        "red destroyed": {"dead": (2, 3)},
        "all destroyed": {"dead": (0, 1, 2, 3)},
        "area held": {"occupied": True},
    }
    return {name: judge(**s) for name, s in situations.items()}


def printed_columns(env):
    """The headers of the result table as score_cal prints it, and its row labels."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        env.score_board.score_cal(-1)
    lines = [ln for ln in out.getvalue().splitlines() if ln.strip()]
    assert len(lines) == 3, out.getvalue()
    headers = [h for h in re.split(r"\s{2,}", lines[0].strip()) if h]
    labels = [ln.split()[0] for ln in lines[1:]]
    return headers, labels


def test_rules_list_every_termination_code(env):
    codes = produced_codes(env)
    assert sorted(set(codes.values())) == [-1, 0, 1, 2, 3, 4], codes
    section = read_doc("rules.md").split("## Termination codes", 1)[-1].split("\n## ", 1)[0]
    listed = {row[0] for row in table_rows(section)}
    missing = [f"`{c}` ({name})" for name, c in codes.items() if f"`{c}`" not in listed]
    assert not missing, ("the termination code table of docs/rules.md has no row for code(s) "
                         + ", ".join(missing))


def test_rules_list_every_result_table_column(env):
    headers, labels = printed_columns(env)
    assert "Score" in headers and labels == ["Blue", "Red"], (headers, labels)
    text = read_doc("rules.md")
    missing = [h for h in headers + labels if f"`{h}`" not in text]
    assert not missing, "docs/rules.md does not name result table column(s) or row(s) " + ", ".join(
        f"`{m}`" for m in missing)


def test_commands_list_every_control_mode():
    rows = table_rows(read_doc("commands.md"))
    pairs = {(r[0], r[1]) for r in rows if len(r) > 1}
    missing = [f"`{m.name}` = {m.value}" for m in ControlMode
               if (f"`{m.name}`", str(m.value)) not in pairs]
    assert not missing, "docs/commands.md has no table row for control mode(s) " + ", ".join(missing)


def documented_target_table():
    """The target choice table of docs/commands.md: choice cell -> (blue cell, red cell)."""
    text = read_doc("commands.md")
    section = text.split("## Target choice", 1)[1].split("\n## ", 1)[0]
    rows = [r for r in table_rows(section) if len(r) == 3 and not set(r[0]) <= set("-: ")]
    return {r[0]: (r[1], r[2]) for r in rows[1:]}


def expected(cell, own):
    return own if cell == "own index" else int(cell)


def test_target_choice_table_matches_the_environment(env):
    table = documented_target_table()
    choices = {"0": 0, "1": 1, "2": 2, "3": 3, "4": 4, "5": 5, "6 and above": 6, "negative": -1}
    assert set(table) == set(choices), sorted(table)
    wrong = []
    probes = [(cell, c) for cell, c in choices.items()] + [("6 and above", 40), ("negative", -7)]
    for cell, choice in probes:
        env.update([LEVEL[:5] + [choice] + LEVEL[6:]] * 4)
        got = [f.target_index for f in env.world.fighters]
        blue, red = table[cell]
        want = [expected(blue, 0), expected(blue, 1), expected(red, 2), expected(red, 3)]
        if got != want:
            wrong.append(f"choice {choice}: documented {want}, the environment gives {got}")
    assert not wrong, "docs/commands.md target choice table: " + "; ".join(wrong)


def _item(fighter, item, value):
    vectors = [list(LEVEL) for _ in range(4)]
    vectors[fighter][item] = value
    return lambda env: env.update(vectors)


# (id, call, error): each error the commands page quotes, brought about in the system
QUOTED_COMMAND_ERRORS = [
    ("three command vectors", lambda env: env.update([LEVEL] * 3), IndexError),
    ("vectors of eight items", lambda env: env.update([LEVEL[:8]] * 4), IndexError),
    ("u0 from a text", _item(3, 1, "x"), TypeError),
    ("gun from None", _item(1, 6, None), TypeError),
    ("u1 too large for a real", _item(1, 2, 10 ** 400), OverflowError),
    ("short_range too large for a real", _item(2, 7, 10 ** 400), OverflowError),
    ("trigger attribute too large for a real",
     lambda env: setattr(env.world.fighters[0].action, "fire_gun", 10 ** 400), OverflowError),
    ("target with a fraction", _item(2, 5, 2.5), TypeError),
]


@pytest.mark.parametrize("call, error", [c[1:] for c in QUOTED_COMMAND_ERRORS],
                         ids=[c[0] for c in QUOTED_COMMAND_ERRORS])
def test_the_command_errors_the_manual_quotes_are_the_systems(env, call, error):
    section = read_doc("commands.md").split("## Errors of a bad command", 1)[1].split("\n## ", 1)[0]
    quoted = set(re.findall(r"`([^`]+)`", section))
    with pytest.raises(error) as info:
        call(env)
    assert str(info.value) in quoted, f"docs/commands.md does not quote the error {info.value}"


def two_counts_section():
    text = read_doc("rules.md").split("## What `step` counts", 1)[1].split("\n## ", 1)[0]
    return " ".join(text.split())


# (id, start setting the world refuses at reset(), its value)
REFUSED_RESETS = [
    ("start Mach NaN", "ma", [float("nan")] * 4),
    ("control mode out of range", "control_mode", [7, 0, 0, 0]),
]


@pytest.mark.parametrize("name, value", [c[1:] for c in REFUSED_RESETS],
                         ids=[c[0] for c in REFUSED_RESETS])
def test_a_refused_reset_parts_the_two_tick_counts_as_the_rules_say(env, monkeypatch, name, value):
    for _ in range(5):
        env.update([LEVEL] * 4)
    epoch = env.epoch
    where = [list(f.state.ned_Pos) for f in env.world.fighters]
    assert (env.time_count, env.world.time_count) == (60, 60)
    monkeypatch.setattr(env.initial_data, name, value)
    with pytest.raises(ValueError):
        env.reset()
    # The environment's counters moved; the world was not reset.
    assert (env.time_count, env.step, env.epoch) == (0, 0, epoch + 1)
    assert env.world.time_count == 60
    assert [list(f.state.ned_Pos) for f in env.world.fighters] == where
    _, step, _ = env.update([LEVEL] * 4)
    assert (env.time_count, env.world.time_count, step) == (70, 70, 1)
    said = two_counts_section()
    for figure in ("`env.time_count` reads 0, `step` 0 and `epoch` one more",
                   "`env.world.time_count` keeps its old value (60 after `reset()` and five "
                   "`update` calls)",
                   "(`time_count` 70, `step` 1)"):
        assert figure in said, "docs/rules.md does not say " + figure
