"""docs/records.md names every CSV column and every ACMI and ZUV property the system writes.

A child process (one per course, since the course is fixed at import) plays a few steps of a
close start where every fighter fires both kinds of missile, with all three record files on, in
a temporary working folder. The test reads the CSV header and the property keys of every
aircraft and missile line of the ACMI and ZUV files there, and fails naming each one that the
manual does not hold in backticks (a fighter column as its name with `<i>` for the index,
`fNorth<i>`).
"""
import contextlib
import csv
import glob
import io
import os
import re
import subprocess
import sys

import pytest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("SKYROOK_BUILD", os.path.join(ROOT, "build"))
MANUAL = os.path.join(ROOT, "docs", "records.md")

CHILD = r"""
import sys
from skyrook import config
config.competition_type = int(sys.argv[1])
from skyrook.combat_arena import CombatEnv
env = CombatEnv()
d = env.initial_data
d.log_tacview = d.log_ZUV = d.log_csv = True
d.NED = [[3000.0, 0.0, -5000.0], [3000.0, -3000.0, -5000.0],
         [-3000.0, 0.0, -5000.0], [-3000.0, -3000.0, -5000.0]]
env.reset()
for _ in range(5):
    env.update([[0, 0.8, 1 / 9, 0, 0, 0, 0, 1, 1]] * 4)
"""


def manual_names():
    with open(MANUAL, encoding="utf-8") as f:
        text = f.read()
    return text, re.findall(r"`([^`\n]+)`", text)


def property_keys(path):
    """{key: kinds of line it is on} over every object line of an ACMI-syntax file."""
    keys = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            if not re.match(r"\d+,T=", line):
                continue
            kind = "missile" if "Weapon" in line else "aircraft"
            for piece in line.rstrip("\n").split(","):
                if "=" in piece:
                    keys.setdefault(piece.split("=", 1)[0].strip(), set()).add(kind)
    return keys


@pytest.fixture(scope="module", params=[0, 1], ids=["WVR", "BVR"])
def records(request, tmp_path_factory):
    work = tmp_path_factory.mktemp("records_%d" % request.param)
    env = dict(os.environ, PYTHONPATH=os.path.abspath(os.path.join(BUILD, "python")))
    subprocess.run([sys.executable, "-c", CHILD, str(request.param)], cwd=work, env=env,
                   check=True, capture_output=True, timeout=120)
    (folder,) = glob.glob(os.path.join(work, "tmp", "train_video_*"))
    return {"course": request.param, "folder": folder}


def test_every_csv_column_is_in_the_manual(records):
    with open(os.path.join(records["folder"], "csv_NQW_0.csv"), newline="") as f:
        header = next(csv.reader(f))
    text, names = manual_names()
    assert header[0] == "time_step" and (len(header) - 1) % 15 == 0
    # A fighter column is its name followed by the fighter's index, 15 columns per fighter.
    stems = [header[0]]
    for pos, column in enumerate(header[1:]):
        index = str(pos // 15)
        assert column.endswith(index), column
        stems.append(column[:-len(index)] + "<i>")
    missing = sorted({s for s in stems if s not in names})
    assert not missing, "docs/records.md lacks the CSV columns %s" % missing
    # The manual's table lists one fighter's columns in the order of the file.
    first_seen = [n for i, n in enumerate(names) if n.endswith("<i>") and n not in names[:i]]
    assert first_seen[:15] == stems[1:16]
    stated = re.search(r"a row has (\d+) fields", text)
    assert stated and int(stated.group(1)) == len(header)


@pytest.mark.parametrize("name", ["trained_epoch_0.txt", "trained_Z_0.txt"], ids=["ACMI", "ZUV"])
def test_every_record_property_is_in_the_manual(records, name):
    keys = property_keys(os.path.join(records["folder"], name))
    # The files hold missile lines too, of both kinds in BVR, so their keys are checked as well.
    assert {"aircraft", "missile"} <= set().union(*keys.values())
    _, names = manual_names()
    missing = sorted(k for k in keys if k not in names)
    assert not missing, "docs/records.md lacks the %s properties %s" % (name, missing)


def test_zuv_extra_properties_are_named(records):
    acmi = property_keys(os.path.join(records["folder"], "trained_epoch_0.txt"))
    zuv = property_keys(os.path.join(records["folder"], "trained_Z_0.txt"))
    extra = sorted(set(zuv) - set(acmi))
    assert extra == ["AoA", "AoSS", "GForce", "IAS", "State", "test"]
    text, _ = manual_names()
    zuv_part = text[text.index("## The ZUV file"):text.index("## The CSV file")]
    missing = [k for k in extra if "`%s`" % k not in zuv_part]
    assert not missing, "the ZUV section of docs/records.md lacks %s" % missing
    if records["course"] == 1:
        with open(os.path.join(records["folder"], "trained_Z_0.txt"), encoding="ascii") as f:
            assert "Name=AIM-120C" in f.read()


def quoted_note():
    """The note the page quotes for a switch turned on in the middle of a round."""
    text, _ = manual_names()
    part = text[text.index("A switch turned on in the middle of a round"):]
    return re.search(r"```text\n\s*(trace_book: [^\n]+)\n", part).group(1)


class RaisingStream:
    def write(self, text):
        raise OSError("this stream takes nothing")

    def flush(self):
        pass


# (id, what sys.stderr is while the note is written, whether it gets the note there)
NOTE_STREAMS = [
    ("a StringIO put there by redirect_stderr", lambda: io.StringIO(), True),
    ("None", lambda: None, False),
    ("a stream whose write raises", RaisingStream, False),
]


@pytest.mark.parametrize("make, taken", [c[1:] for c in NOTE_STREAMS],
                         ids=[c[0] for c in NOTE_STREAMS])
def test_a_switch_turned_on_mid_round_is_noted_through_sys_stderr(tmp_path, monkeypatch, capfd,
                                                                  make, taken):
    from skyrook.combat_arena import CombatEnv
    monkeypatch.chdir(tmp_path)
    env = CombatEnv()
    env.initial_data.log_tacview = False
    env.reset()
    env.initial_data.log_csv = True
    capfd.readouterr()
    stream = make()
    with contextlib.redirect_stderr(stream):
        env.update([[0, 0.8, 1 / 9, 0, 0, 0, 0, 0, 0]] * 4)
        env.update([[0, 0.8, 1 / 9, 0, 0, 0, 0, 0, 0]] * 4)  # noted once a round
    note = quoted_note().replace("record_ZUV", "record_csv") + "\n"
    on_fd = capfd.readouterr().err
    if taken:
        assert stream.getvalue() == note and on_fd == ""
    else:
        # The stream cannot take it: the note goes straight to the process's standard error.
        assert on_fd == note
    assert env.step == 3
