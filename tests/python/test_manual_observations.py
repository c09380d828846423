"""The manual's observation page cannot drift from the system: every key of every observation
group that the environment produces (each course, and with fully_combat) has its row in the
group's section of docs/observations.md, and every field of the agent link's observation message
has its row, at its position, in the message table.

The keys and the message fields are taken from the running system: a child interpreter per
course (the course is fixed when the package is imported) builds an environment, resets it and
reports the keys of the records that reset() returned, and the fields of the messages that the
agent link's builder makes for each fighter."""
import json
import os
import re
import subprocess
import sys
import textwrap

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.abspath(os.environ.get("SKYROOK_BUILD", os.path.join(ROOT, "build")))
MANUAL = os.path.join(ROOT, "docs", "observations.md")
GROUPS = ("self_data_dict", "radar_data_dict", "AWACS_data_dict", "alert_data_dict",
          "close_data_dict")
MESSAGE_HEADING = "The agent link's observation message"

_PROBE = textwrap.dedent("""
    import json, sys
    from skyrook import config
    config.competition_type = int(sys.argv[1])
    from skyrook import ScenarioCfg, combat_arena
    from skyrook.basic.MsgCodec import FighterData
    from skyrook.utils.AgentGate import AgentGate

    if sys.argv[2] == "1":
        class Unsensed(ScenarioCfg.InitialData):
            fully_combat = True
        combat_arena.InitialData = Unsensed
    env = combat_arena.CombatEnv()
    obs = env.reset()
    assert env.initial_data.fully_combat == (sys.argv[2] == "1")
    assert hasattr(env.world.fighters[0], "radar") != (sys.argv[2] == "1")
    groups = {g: [] for g in %(groups)r}
    for record in obs:
        for g in groups:
            for key in getattr(record, g):
                if key not in groups[g]:
                    groups[g].append(key)
    messages = []
    for num in range(len(env.world.fighters)):
        sd = FighterData()
        AgentGate._server_to_client(None, sd, env, num)
        messages.append([[g, key] for g in %(groups)r for key in getattr(sd, g)])
    who = [[r.self_data_dict["fighter_side"],
            r.self_data_dict["Longitude"] > r.AWACS_data_dict["friend_Longitude"]] for r in obs]
    print(json.dumps({"groups": groups, "messages": messages, "who": who}))
""" % {"groups": GROUPS})

SETUPS = {"WVR": (0, 0), "BVR": (1, 0), "WVR-fully_combat": (0, 1), "BVR-fully_combat": (1, 1)}


@pytest.fixture(scope="module")
def produced(tmp_path_factory):
    """What the system produces, per setup (the children write their records in a temp folder)."""
    out = {}
    for name, (course, fully) in SETUPS.items():
        cwd = tmp_path_factory.mktemp(name)
        env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"))
        proc = subprocess.run([sys.executable, "-c", _PROBE, str(course), str(fully)], cwd=str(cwd),
                              env=env, capture_output=True, text=True, timeout=120)
        assert proc.returncode == 0, proc.stderr
        out[name] = json.loads(proc.stdout.strip().splitlines()[-1])
    return out


def sections(text):
    """{heading text: lines under it} for the level-2 headings of the page."""
    out, current = {}, None
    for line in text.split("\n"):
        m = re.match(r"^## (.*)$", line)
        if m:
            current = m.group(1).strip()
            out[current] = []
        elif current is not None:
            out[current].append(line)
    return out


def table_rows(lines):
    """The cells of every table row (header and separator rows included)."""
    return [[c.strip() for c in line.strip().strip("|").split("|")]
            for line in lines if line.lstrip().startswith("|")]


@pytest.fixture(scope="module")
def manual():
    with open(MANUAL, encoding="utf-8") as f:
        return sections(f.read())


def group_section(manual, group):
    found = [h for h in manual if "`%s`" % group in h]
    assert len(found) == 1, "docs/observations.md needs one section headed with `%s`, found %r" % (
        group, found)
    return manual[found[0]]


@pytest.mark.parametrize("setup", list(SETUPS))
@pytest.mark.parametrize("group", GROUPS)
def test_every_key_of_the_group_has_its_row(produced, manual, setup, group):
    keys = produced[setup]["groups"][group]
    assert keys, "the system produced no %s keys in %s" % (group, setup)
    documented = {row[0] for row in table_rows(group_section(manual, group)) if row}
    missing = [k for k in keys if "`%s`" % k not in documented]
    assert not missing, "docs/observations.md, section of `%s`, has no row for %s (%s)" % (
        group, ", ".join(missing), setup)


def message_table(manual):
    found = [h for h in manual if h.startswith(MESSAGE_HEADING)]
    assert len(found) == 1, "docs/observations.md needs one section %r" % MESSAGE_HEADING
    rows = {}
    for row in table_rows(manual[found[0]]):
        if row and row[0].isdigit():
            assert int(row[0]) not in rows, "message position %s listed twice" % row[0]
            rows[int(row[0])] = row
    return rows


GROUP_WORDS = {"self_data_dict": "own", "radar_data_dict": "radar", "AWACS_data_dict": "AWACS",
               "alert_data_dict": "warnings", "close_data_dict": "visual"}


@pytest.mark.parametrize("setup", list(SETUPS))
def test_every_field_of_the_message_has_its_row_in_order(produced, manual, setup):
    rows = message_table(manual)
    for num, fields in enumerate(produced[setup]["messages"]):
        problems = []
        for pos, (group, key) in enumerate(fields, start=1):
            row = rows.get(pos)
            if row is None or row[1] != "`%s`" % key or row[2] != GROUP_WORDS[group]:
                problems.append("position %d: `%s` (%s)%s" % (
                    pos, key, GROUP_WORDS[group], "" if row is None else " documented as %s (%s)" % (row[1], row[2])))
        extra = sorted(set(rows) - set(range(1, len(fields) + 1)))
        if extra:
            problems.append("positions %s are not in the message (%d fields)" % (extra, len(fields)))
        assert not problems, "docs/observations.md, message table, fighter %d, %s:\n  %s" % (
            num, setup, "\n  ".join(problems))


def test_the_manual_says_which_setups_differ(manual):
    """The course-dependent slots and the empty pictures of fully_combat are documented where a
    reader looks for them."""
    text = "\n".join(manual["Courses and `fully_combat`"])
    for word in ("`WVR`", "`BVR`", "`fully_combat`", "`MissileMid1State`", "`MissileClose3State`"):
        assert word in text, word


@pytest.mark.parametrize("setup", ["WVR", "BVR"])
def test_the_first_observation_tells_which_fighter(produced, setup):
    """As docs/agent_link.md tells an agent: `fighter_side` gives the side, and own `Longitude`
    east of `friend_Longitude` the lower number of the pair."""
    assert produced[setup]["who"] == [[0, True], [0, False], [1, True], [1, False]]
