"""skyrook.utils.trace_book: the record writer's Python face, its round files and its errors.

Each test runs in its own working directory (the records go under ./tmp). The rounds are driven
by hand (epoch and the two tick counts) on a new environment; the tests at the end drive it
through reset() and update(), with child interpreters in the same working directory for a
second process and for a file-size limit.
"""
import errno
import gc
import json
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


# ---- One process per record file; whole frames after a failed write ----
#
# The other process is a child interpreter started in the same working folder.

CHILD_PYTHON = "/usr/bin/python3"
BUILTIN = [[0, 1, 0, 0, 0, 0, 0, 0, 0]] * 4


def child(code, workdir, **kw):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.Popen([CHILD_PYTHON, "-c", code], cwd=workdir, env=env, text=True,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, **kw)


def frames_of(text):
    """The time lines of an ACMI or ZUV text, checking that every line is whole and each frame
    holds its four aircraft lines (no missile flies in these rounds)."""
    assert text.startswith(HEADER) and text.endswith("\n")
    times, since = [], 4
    for line in text[len(HEADER):].split("\n")[:-1]:
        if TIME_LINE.fullmatch(line):
            assert since == 4, "a cut frame before " + line
            times.append(float(line[1:]))
            since = 0
        else:
            assert OBJECT_LINE.fullmatch(line), line
            since += 1
    assert since == 4
    return times


def rows_of(text):
    """The times of a CSV text, checking that every row is whole."""
    rows = text.split("\r\n")
    assert rows[-1] == "" and rows[0].startswith("time_step,obj_index_0,")
    for r in rows[:-1]:
        assert len(r.split(",")) == 61 and "\n" not in r, r
    return [float(r.split(",")[0]) for r in rows[1:-1]]


class CsvOn(InitialData):
    def __init__(self):
        super().__init__()
        self.log_csv = True


# How each record file comes to be opened: by the child (code) and by this process (function).
HOLD_CASES = {
    "acmi-at-reset": ("trained_epoch_0.txt", frames_of,
                      "env = combat_arena.CombatEnv()\nenv.reset()\n",
                      lambda mp: combat_arena.CombatEnv().reset()),
    "zuv-at-reset": ("trained_Z_0.txt", frames_of,
                     "env = combat_arena.CombatEnv()\n"
                     "env.initial_data.log_tacview, env.initial_data.log_ZUV = False, True\n"
                     "env.reset()\n",
                     lambda mp: zuv_env().reset()),
    "csv-at-construction": ("csv_NQW_-1.csv", rows_of,
                            "from skyrook.ScenarioCfg import InitialData\n"
                            "class CsvOn(InitialData):\n"
                            "    def __init__(self):\n"
                            "        super().__init__()\n"
                            "        self.log_csv = True\n"
                            "combat_arena.InitialData = CsvOn\n"
                            "env = combat_arena.CombatEnv()\n",
                            lambda mp: (mp.setattr(combat_arena, "InitialData", CsvOn),
                                        combat_arena.CombatEnv())),
}


def zuv_env():
    env = combat_arena.CombatEnv()
    env.initial_data.log_tacview, env.initial_data.log_ZUV = False, True
    return env


@pytest.mark.parametrize("case", list(HOLD_CASES), ids=list(HOLD_CASES))
def test_a_record_file_held_by_another_process_is_refused_and_stays_whole(workdir, monkeypatch, case):
    name, parse, code, open_here = HOLD_CASES[case]
    holder = child("from skyrook import combat_arena\n" + code +
                   "print('held', flush=True)\n"
                   "input()\n"
                   "for _ in range(5):\n"
                   "    env.update(%r)\n" % BUILTIN, workdir)
    try:
        assert holder.stdout.readline() == "held\n"
        path = day_dir(workdir) / name
        theirs = read(path)
        with pytest.raises(OSError) as e:
            open_here(monkeypatch)
        assert e.value.errno == errno.EBUSY
        assert e.value.filename == "./tmp/%s/%s" % (path.parent.name, name)
        assert ("parallel runs need their own working folders, or log_tacview, log_ZUV and "
                "log_csv off") in str(e.value)
        assert read(path) == theirs  # not emptied, not a byte written
        holder.stdin.write("\n")
        holder.stdin.flush()
        assert holder.wait(timeout=60) == 0
    finally:
        holder.kill()
        holder.wait()
    assert len(parse(read(path))) == 2 + 5  # the holder's round start and its five steps
    # The holder has ended: the next run in this folder empties the file and rewrites it.
    open_here(monkeypatch)
    assert len(parse(read(path))) == 2


TRY_ROUND_0 = ("from skyrook import combat_arena\n"
               "try:\n"
               "    combat_arena.CombatEnv().reset()\n"
               "    print('opened')\n"
               "except OSError as e:\n"
               "    print(e.errno)\n")


@pytest.mark.parametrize("older_goes_first", [True, False], ids=["older-goes-first", "newer-goes-first"])
def test_environments_of_one_process_share_their_files(workdir, older_goes_first):
    older = combat_arena.CombatEnv()
    older.reset()
    older.update(BUILTIN)
    path = day_dir(workdir) / "trained_epoch_0.txt"
    assert len(frames_of(read(path))) == 3
    newer = combat_arena.CombatEnv()  # the older one still lives and holds its round-0 file
    newer.reset()
    assert frames_of(read(path)) == [0.0, 0.1]  # emptied and rewritten
    envs = [older, newer] if older_goes_first else [newer, older]
    del older, newer
    expected = [str(errno.EBUSY), "opened"]  # held while one of them lives, free after
    for want in expected:
        envs.pop(0)
        gc.collect()
        out = subprocess.run([CHILD_PYTHON, "-c", TRY_ROUND_0], cwd=workdir, capture_output=True,
                             text=True, timeout=60,
                             env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
        assert out.stdout == want + "\n", out.stderr


# A file-size limit cuts a write short (SIGXFSZ ignored: the write fails with EFBIG). The limit
# leaves `room` bytes past the file's size after the round start (None: 60 bytes in all, so the
# round start's own write, the header with it, fails).
CUT_CASES = {
    "acmi": ("trained_epoch_0.txt", frames_of, "", 20000),
    "zuv": ("trained_Z_0.txt", frames_of, "d.log_tacview, d.log_ZUV = False, True\n", 20000),
    "csv": ("csv_NQW_0.csv", rows_of, "d.log_tacview, d.log_csv = False, True\n", 20000),
    "acmi-header": ("trained_epoch_0.txt", frames_of, "", None),
}

CUT_CHILD = """
import glob, json, os, resource, signal
from skyrook import combat_arena
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
env = combat_arena.CombatEnv()
d = env.initial_data
{switches}
path = env.trace_book.file_dir + "/{name}"
room = {room}
cmd = [[0, 0.3, -0.2, 0.1, 1.0, 0, 0, 0, 0]] * 4
err = None
if room is None:
    resource.setrlimit(resource.RLIMIT_FSIZE, (60, hard))
    try:
        env.reset()
    except OSError as e:
        err = e
else:
    env.reset()
    resource.setrlimit(resource.RLIMIT_FSIZE, (os.path.getsize(path) + room, hard))
    for k in range(2000):
        try:
            env.update(cmd)
        except OSError as e:
            err = e
            break
size = os.path.getsize(path)
resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
for k in range(5):
    env.update(cmd)
print(json.dumps([err.errno, err.filename, size]))
"""


@pytest.mark.parametrize("case", list(CUT_CASES), ids=list(CUT_CASES))
def test_a_failed_write_is_cut_back_to_the_last_whole_frame(workdir, case):
    name, parse, switches, room = CUT_CASES[case]
    code = CUT_CHILD.format(switches=switches, name=name, room=room)
    out = subprocess.run([CHILD_PYTHON, "-c", code], cwd=workdir, capture_output=True, text=True,
                         timeout=120, env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.returncode == 0, out.stderr
    err, filename, cut = json.loads(out.stdout)
    path = day_dir(workdir) / name
    assert err == errno.EFBIG and filename == "./tmp/%s/%s" % (path.parent.name, name)
    text = read(path)
    times = parse(text)  # every line whole, every frame complete
    if room is None:
        # Nothing stayed of the failed round start; the header went out with the next frame.
        assert cut == 0 and times == [0.1, 0.2, 0.3, 0.4, 0.5]
        return
    assert 0 < cut < len(text) and text[cut - 1] == "\n"
    after = text[cut:].split("\n", 1)[0].rstrip("\r")
    first = after.split(",")[0]
    assert first == ("#" if name.endswith(".txt") else "") + repr(times[-5])  # a time line
    # The frame of the failed step is missing: the one after the cut is two steps on.
    k = len(times) - 5
    assert times[k] == pytest.approx(times[k - 1] + 0.2)
    assert times[k:] == pytest.approx([times[k] + 0.1 * i for i in range(5)])
