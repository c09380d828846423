"""skyrook.utils.trace_book: the record writer's Python face, its round files and its errors.

Each test runs in its own working directory (the records go under ./tmp). The rounds are driven
by hand (epoch and the two tick counts) on a new environment; the tests at the end drive it
through reset() and update().
"""
import os
import re
import subprocess
import sys

import pytest

from skyrook import combat_arena
from skyrook.ScenarioCfg import InitialData
from skyrook.utils import trace_book
from skyrook.utils.trace_book import TraceBook

HEADER = ("FileType=text/acmi/tacview\nFileVersion=2.1\n0,ReferenceTime=2022-10-01T00:00:00Z\n"
          "0,Title = test simple aircraft\n")
FILE_ATTRS = ["acmi_obj", "acmi_obj_Z", "csv_obj_state", "csv_state_writer"]


@pytest.fixture(autouse=True)
def workdir(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


def make_env(**switches):
    env = combat_arena.CombatEnv()
    data = env.initial_data
    for k, v in switches.items():
        setattr(data, k, v)
    return env, data


def at(env, epoch, ticks):
    env.epoch, env.time_count, env.world.time_count = epoch, ticks, ticks


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("ascii")


def test_construction_directory_and_absent_file_attributes(workdir):
    env, data = make_env()
    t = TraceBook(data)
    assert t.initial_data is data
    assert re.fullmatch(r"\./tmp/train_video_\d{4}_\d{2}_\d{2}", t.file_dir)
    assert os.path.isdir(t.file_dir) and os.listdir(t.file_dir) == []
    for name in FILE_ATTRS:
        with pytest.raises(AttributeError, match=name):
            getattr(t, name)
    assert trace_book.num_blue == 2
    # A second writer the same day accepts the existing directory.
    assert TraceBook(data).file_dir == t.file_dir
    with pytest.raises(TypeError):
        TraceBook(None)
    with pytest.raises(TypeError):
        TraceBook()


def test_files_appear_with_their_writer_and_close_at_the_next_round(workdir):
    env, data = make_env()
    t = TraceBook(data)
    at(env, 0, 0)
    t.record_tacview(env)
    t.record_ZUV(env)
    t.record_csv(env)
    first = {n: getattr(t, n) for n in ("acmi_obj", "acmi_obj_Z", "csv_obj_state")}
    assert [(n, f.name, f.closed) for n, f in first.items()] == [
        ("acmi_obj", t.file_dir + "/trained_epoch_0.txt", False),
        ("acmi_obj_Z", t.file_dir + "/trained_Z_0.txt", False),
        ("csv_obj_state", t.file_dir + "/csv_NQW_0.csv", False)]
    w = t.csv_state_writer
    assert (w.delimiter, w.lineterminator, w.file.name) == (",", "\r\n", first["csv_obj_state"].name)
    # The frame is on disk after the call, before any close.
    assert read(first["acmi_obj"].name).startswith(HEADER + "#0.0\n1,T=")
    at(env, 1, 0)
    for rec in (t.record_tacview, t.record_ZUV, t.record_csv):
        rec(env)
    assert all(f.closed for f in first.values())
    assert t.acmi_obj.name.endswith("/trained_epoch_1.txt") and not t.acmi_obj.closed


def test_opening_rules_of_the_construction_round(workdir):
    env, data = make_env()
    t = TraceBook(data)
    for ticks in (0, 10):
        at(env, -1, ticks)
        t.record_tacview(env)
        t.record_ZUV(env)
        t.record_csv(env)
    assert sorted(os.listdir(t.file_dir)) == ["csv_NQW_-1.csv", "trained_Z_-1.txt"]
    with pytest.raises(AttributeError):
        t.acmi_obj
    z = read(t.file_dir + "/trained_Z_-1.txt")
    assert z.startswith(HEADER + "#0.0\n") and "\n#0.1\n" in z
    assert len(z.splitlines()) == 4 + 2 * 5
    csv = read(t.file_dir + "/csv_NQW_-1.csv")
    assert csv.count("\r\n") == 3 and csv.endswith("\r\n") and '"' not in csv


def test_failures_are_python_errors_and_touch_no_other_round(workdir, capfd):
    env, data = make_env()
    t = TraceBook(data)
    at(env, 0, 0)
    t.record_tacview(env)
    path0 = t.acmi_obj.name
    before = read(path0)
    # The directory removed: OSError with the round file's path; no write into round 0's file.
    os.rename(path0, "round0.txt")
    os.rmdir(t.file_dir)
    at(env, 1, 0)
    with pytest.raises(FileNotFoundError) as e:
        t.record_tacview(env)
    assert e.value.filename == t.file_dir + "/trained_epoch_1.txt"
    at(env, 1, 10)
    t.record_tacview(env)
    assert "record_tacview has no file of round 1" in capfd.readouterr().err
    assert read("round0.txt") == before
    # Not an environment: TypeError.
    with pytest.raises(TypeError):
        t.record_ZUV(object())
    with pytest.raises(TypeError):
        t.record_csv(None)


def test_a_file_in_the_way_of_the_directory_fails_the_constructor(workdir):
    env, data = make_env()
    d = TraceBook(data).file_dir
    os.rmdir(d)
    with open(d, "w") as f:
        f.write("in the way")
    with pytest.raises(FileExistsError) as e:
        TraceBook(data)
    assert e.value.filename == d


def test_files_are_complete_when_the_interpreter_exits(workdir):
    # The run ends without dropping the writer: every frame is already on disk and the file is
    # closed at exit.
    code = (
        "from skyrook import combat_arena\n"
        "from skyrook.ScenarioCfg import InitialData\n"
        "from skyrook.utils.trace_book import TraceBook\n"
        "env = combat_arena.CombatEnv()\n"
        "d = env.initial_data; d.log_ZUV = True\n"
        "t = TraceBook(d)\n"
        "for k in range(50):\n"
        "    env.epoch, env.time_count, env.world.time_count = 3, 10 * k, 10 * k\n"
        "    t.record_ZUV(env)\n"
        "keep = t.acmi_obj_Z\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    subprocess.run([sys.executable, "-c", code], check=True, env=env, cwd=workdir)
    (day,) = os.listdir(workdir / "tmp")
    z = read(workdir / "tmp" / day / "trained_Z_3.txt")
    assert z.count("\n#") == 50 and z.endswith(",test=4\n")


# ---- A whole environment: reset() and update() ----

NUM = r"-?(?:\d+\.\d+(?:e[+-]\d\d+)?|\d+(?:\.\d+)?e[+-]\d\d+|\d+|nan|inf)"
OBJECT_LINE = re.compile(r"\d+,T=%s(?:\|%s){5}(?:, ?[A-Za-z]+=[^,\n]*)+" % (NUM, NUM))
TIME_LINE = re.compile(r"#%s" % NUM)


def day_dir(workdir):
    (day,) = os.listdir(workdir / "tmp")
    return workdir / "tmp" / day


def test_file_table_through_the_environment(workdir):
    env = combat_arena.CombatEnv()
    d = day_dir(workdir)
    assert os.listdir(d) == []  # default switches: only ACMI, which skips round -1
    env.reset()
    a = read(d / "trained_epoch_0.txt")
    assert a.startswith(HEADER + "#0.0\n") and "\n#0.1\n" in a
    assert len([l for l in a.splitlines() if l.startswith("#")]) == 2
    env.update([[0, 1, 0, 0, 0, 0, 0, 0, 0]] * 4)
    env.reset()
    a_done = read(d / "trained_epoch_0.txt")
    assert len([l for l in a_done.splitlines() if l.startswith("#")]) == 3
    assert os.path.exists(d / "trained_epoch_1.txt")
    # All switches off: nothing more is written.
    env.initial_data.log_tacview = False
    env.reset()
    assert not os.path.exists(d / "trained_epoch_2.txt")


@pytest.mark.parametrize("switch,name", [("log_ZUV", "trained_Z_-1.txt"), ("log_csv", "csv_NQW_-1.csv")])
def test_a_default_switch_on_records_the_construction_round(workdir, monkeypatch, switch, name):
    class Data(InitialData):
        def __init__(self):
            super().__init__()
            setattr(self, switch, True)
    monkeypatch.setattr(combat_arena, "InitialData", Data)
    combat_arena.CombatEnv()
    d = day_dir(workdir)
    assert sorted(os.listdir(d)) == [name]
    text = read(d / name)
    if switch == "log_csv":
        rows = text.split("\r\n")
        assert rows[-1] == "" and len(rows) == 4
        assert [r.split(",")[0] for r in rows[1:3]] == ["0.0", "0.1"]
        # Controls at tick 0: the new record's real zeros; after the built-in step: 1, 0, 0.
        assert rows[1].split(",")[13:16] == ["0.0", "0.0", "0.0"]
        assert rows[2].split(",")[13:16] == ["1", "0", "0"]
    else:
        assert text.startswith(HEADER + "#0.0\n") and text.count("\n#") == 2


def test_every_line_of_a_match_follows_the_grammar(workdir):
    env = combat_arena.CombatEnv()
    env.initial_data.log_ZUV = env.initial_data.log_csv = True
    for _ in range(2):
        env.reset()
        for k in range(60):
            fire = 1 if k in (5, 20) else 0
            env.update([[0, 0.3, -0.2, 0.1, 1.0, 0, 0, fire, fire]] * 4)
    env.reset()  # closes round 1's files
    d = day_dir(workdir)
    for name in ("trained_epoch_1.txt", "trained_Z_1.txt"):
        lines = read(d / name).split("\n")
        assert lines[-1] == "" and "\r" not in read(d / name)
        assert "".join(l + "\n" for l in lines[:4]) == HEADER
        for line in lines[4:-1]:
            assert TIME_LINE.fullmatch(line) or OBJECT_LINE.fullmatch(line), (name, line)
    rows = read(d / "csv_NQW_1.csv").split("\r\n")
    assert all(len(r.split(",")) == 61 for r in rows[:-1]) and rows[-1] == ""
