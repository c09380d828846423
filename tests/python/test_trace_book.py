"""skyrook.utils.trace_book: the record writer's Python face, its round files and its errors.

Each test runs in its own working directory (the records go under ./tmp). The rounds are driven
by hand (epoch and the two tick counts) on a new environment; the tests at the end drive it
through reset() and update(), with child interpreters in the same working directory for a
second process, for a file-size limit and for a writer killed mid-run, and with forked children
that inherit the environment.
"""
import errno
import gc
import json
import multiprocessing
import os
import pathlib
import re
import select
import signal
import subprocess
import sys
import time

import pytest

from skyrook import combat_arena
from skyrook.ScenarioCfg import InitialData
from skyrook.utils import trace_book
from skyrook.utils.trace_book import TraceBook

HEADER = ("FileType=text/acmi/tacview\nFileVersion=2.1\n0,ReferenceTime=2022-10-01T00:00:00Z\n"
          "0,Title = test simple aircraft\n")
FILE_ATTRS = ["acmi_obj", "acmi_obj_Z", "csv_obj_state", "csv_state_writer"]
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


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


# ---- A forked child; a killed writer ----
#
# A child made by os.fork() inherits the environment with its open round files. It runs in a
# case's function and ends with os._exit; it sends its result back over a pipe and lives on until
# this process has run the case's other half, so that its own files are still held then.

ALL_ON = dict(log_tacview=True, log_ZUV=True, log_csv=True)
ROUND_FILES = (("trained_epoch_%d.txt", frames_of), ("trained_Z_%d.txt", frames_of),
               ("csv_NQW_%d.csv", rows_of))


def in_forked_child(work, while_it_lives=lambda: None, timeout=20):
    """(what work() returned in a forked child, what while_it_lives() returned here)."""
    result_r, result_w = os.pipe()
    go_r, go_w = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child: never back into pytest
        code = 1
        try:
            os.close(result_r)
            os.close(go_w)
            try:
                out = {"result": work()}
            except BaseException as e:
                out = {"failed": repr(e)}
            os.write(result_w, json.dumps(out).encode() + b"\n")
            os.read(go_r, 1)  # returns once this process closes its end
            code = 0
        finally:
            os._exit(code)
    os.close(result_w)
    os.close(go_r)
    try:
        data, deadline = b"", time.monotonic() + timeout
        while not data.endswith(b"\n"):
            ready, _, _ = select.select([result_r], [], [], max(0.0, deadline - time.monotonic()))
            assert ready, "the forked child sent no result"
            chunk = os.read(result_r, 65536)
            assert chunk, "the forked child ended without a result"
            data += chunk
        out = json.loads(data)
        assert "result" in out, out
        return out["result"], while_it_lives()
    finally:
        os.close(go_w)
        os.close(result_r)
        deadline = time.monotonic() + timeout
        while os.waitpid(pid, os.WNOHANG)[0] == 0:
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                break
            time.sleep(0.002)


def refusal(call):
    try:
        call()
    except OSError as e:
        return [e.errno, e.filename, e.strerror]
    return None


def step_inherited(env):
    """Two steps of the inherited environment: with all three switches, then with only the CSV
    one. Each is refused at its first write; the world moves, the step is not counted."""
    before = [env.time_count, env.step]
    out = [refusal(lambda: env.update(BUILTIN))]
    env.initial_data.log_tacview = env.initial_data.log_ZUV = False
    out.append(refusal(lambda: env.update(BUILTIN)))
    return {"refused": out, "counts": [before, [env.time_count, env.step]]}


def own_environment():
    os.mkdir("child")
    os.chdir("child")
    own = make_env(**ALL_ON)[0]
    own.reset()
    for _ in range(3):
        own.update(BUILTIN)
    return [len(parse(read(day_dir(pathlib.Path(".")) / (name % 0))))
            for name, parse in ROUND_FILES]


def reset_inherited(env):
    env.reset()  # round 1: the child opens and holds its files
    env.update(BUILTIN)
    return [len(parse(read(env.trace_book.file_dir + "/" + name % 1))) for name, parse in ROUND_FILES]


FORKED = "a forked process needs an environment of its own (built after the fork)"


def check_refused_steps(d, got, parent):
    assert [r[:2] for r in got["refused"]] == [
        [errno.EBUSY, "./tmp/%s/trained_epoch_0.txt" % d.name],
        [errno.EBUSY, "./tmp/%s/csv_NQW_0.csv" % d.name]]
    assert all(FORKED in r[2] for r in got["refused"]), got
    assert got["counts"] == [[30, 3], [50, 3]]  # the world moved twice, no step was counted


def check_own_files(d, got, parent):
    assert got == [5, 5, 5]  # its round start and three steps, in its own folder


def check_parent_refused(d, got, parent):
    assert got == [3, 3, 3]
    assert parent[:2] == [errno.EBUSY, "./tmp/%s/trained_epoch_1.txt" % d.name]
    assert "parallel runs need their own working folders" in parent[2]


# What the child does with the environment it inherited, what this process does with it while
# the child lives, and the check of both results.
FORK_CASES = {
    "steps-the-inherited-environment": (step_inherited, lambda env: None, check_refused_steps),
    "builds-its-own-environment": (lambda env: own_environment(), lambda env: None,
                                   check_own_files),
    "resets-the-inherited-environment": (reset_inherited, lambda env: refusal(env.reset),
                                         check_parent_refused),
}


@pytest.mark.timeout(60)
@pytest.mark.parametrize("case", list(FORK_CASES), ids=list(FORK_CASES))
def test_a_forked_child_never_writes_into_its_parents_files(workdir, case):
    work, parent_side, check = FORK_CASES[case]
    env = make_env(**ALL_ON)[0]
    env.reset()
    env.update(BUILTIN)
    env.update(BUILTIN)
    d = day_dir(workdir)
    got, parent = in_forked_child(lambda: work(env), lambda: parent_side(env))
    check(d, got, parent)
    # The parent's files: its round start and two steps, every frame once, every line whole.
    for name, parse in ROUND_FILES:
        assert parse(read(d / (name % 0))) == pytest.approx([0.0, 0.1, 0.2, 0.3]), name


TRY_ROUNDS_0_AND_1 = TRY_ROUND_0.replace("combat_arena.CombatEnv().reset()",
                                         "e = combat_arena.CombatEnv()\n    e.reset()\n    e.reset()")


def try_in_another_process(code):
    out = subprocess.run([CHILD_PYTHON, "-c", code], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    return out.stdout.strip() or out.stderr


# While a forked child lives, this process (in round 1, round 0 closed) or another one opens a
# round file: the child holds none of them, and this process keeps its own.
AFTER_FORK_CASES = {
    "finished-round-to-a-new-environment-here": (
        lambda: refusal(lambda: combat_arena.CombatEnv().reset()), None),
    "finished-round-to-another-process": (lambda: try_in_another_process(TRY_ROUND_0), "opened"),
    "current-round-stays-held": (lambda: try_in_another_process(TRY_ROUNDS_0_AND_1),
                                 str(errno.EBUSY)),
}


@pytest.mark.timeout(60)
@pytest.mark.parametrize("case", list(AFTER_FORK_CASES), ids=list(AFTER_FORK_CASES))
def test_a_forked_child_holds_none_of_its_parents_files(workdir, case):
    open_file, expected = AFTER_FORK_CASES[case]
    env = combat_arena.CombatEnv()
    env.reset()  # round 0, open when the child is made
    _, got = in_forked_child(lambda: None, lambda: (env.reset(), open_file())[1])
    assert got == expected


def step_in_pool_worker(_):
    return refusal(lambda: INHERITED[0].update(BUILTIN))


INHERITED = []


@pytest.mark.timeout(60)
def test_a_fork_pool_worker_is_refused_too(workdir):
    env = make_env()[0]
    env.reset()
    INHERITED[:] = [env]
    try:
        with multiprocessing.get_context("fork").Pool(1) as pool:
            got = pool.apply_async(step_in_pool_worker, (0,)).get(timeout=30)
    finally:
        INHERITED.clear()
    d = day_dir(workdir)
    assert got[:2] == [errno.EBUSY, "./tmp/%s/trained_epoch_0.txt" % d.name] and FORKED in got[2]
    env.update(BUILTIN)
    assert frames_of(read(d / "trained_epoch_0.txt")) == pytest.approx([0.0, 0.1, 0.2])


# A child steps with all three files on and reports each step done on its standard output; it is
# killed (SIGKILL) once it has reported `done` steps, while it goes on stepping.
KILL_CHILD = """
from skyrook import combat_arena
env = combat_arena.CombatEnv()
d = env.initial_data
d.log_ZUV = d.log_csv = True
env.reset()
print(0, flush=True)
for k in range(1, 100000):
    env.update([[0, 0.3, -0.2, 0.1, 1.0, 0, 0, 0, 0]] * 4)
    print(k, flush=True)
"""

KILL_CASES = {"after-the-round-start": 0, "after-a-few-steps": 5, "mid-run": 80, "long-run": 400}


def split_killed(text, csv):
    """(the text up to the end of its last whole frame, what follows: part of one frame)."""
    if csv:
        end = text.rfind("\r\n") + 2
        return text[:end], text[end:]
    start = text.rfind("\n#") + 1
    last = text[start:].split("\n")
    whole = (last[-1] == "" and len(last) == 6 and TIME_LINE.fullmatch(last[0])
             and all(OBJECT_LINE.fullmatch(l) for l in last[1:5]))
    return (text, "") if whole else (text[:start], text[start:])


@pytest.mark.timeout(60)
@pytest.mark.parametrize("case", list(KILL_CASES), ids=list(KILL_CASES))
def test_a_killed_run_leaves_every_frame_of_its_steps_done(workdir, case):
    p = child(KILL_CHILD, workdir)
    try:
        while int(p.stdout.readline()) < KILL_CASES[case]:
            pass
        p.kill()
        reported = p.stdout.read().split("\n")[:-1]  # only whole lines: the steps done
    finally:
        p.kill()
        p.wait(timeout=30)
    done = KILL_CASES[case] + len(reported)
    d = day_dir(workdir)
    for name, parse in ROUND_FILES:
        whole, tail = split_killed(read(d / (name % 0)), name.endswith(".csv"))
        times = parse(whole)  # every line whole, every frame complete
        # The round start's two frames and one per step done; the step under way when the
        # kill came may have written its frame, in whole or (then last) in part.
        assert len(times) in (2 + done, 3 + done) and not (len(times) == 3 + done and tail), name
        assert times == pytest.approx([0.1 * k for k in range(len(times))]), name
        # The part: whole lines of one frame, then at most one line without its line end.
        lines = tail.split("\n")
        assert all(OBJECT_LINE.fullmatch(l) or TIME_LINE.fullmatch(l) for l in lines[:-1]), name
        assert len(lines) <= 5 and (not tail or name.endswith(".csv") or tail.startswith("#")), name


@pytest.mark.parametrize("page", ["docs/records.md", "README.md"])
def test_the_pages_say_what_a_killed_run_leaves(page):
    # What the test above holds, not the files staying whole whatever ends the run.
    with open(os.path.join(ROOT, page), encoding="utf-8") as f:
        text = " ".join(f.read().split())
    assert "every frame of the steps done" in text and "at most one unterminated last line" in text
    assert "however the run ends (a crash, Ctrl-C, a killed process)" not in text
    assert "complete on disk however the run ends" not in text
