"""The agent examples keep working: four examples/agent_client.py processes fly against the link
served here, and (with the full environment) against the run script examples/agent_match.py.
Every process, this one included, works in a temporary folder: the environment's records go
there, never into the checkout. Each test has a bound of its own."""
import glob
import os
import subprocess
import sys
import threading

import pytest

from linkkit import free_port
from skyrook.combat_arena import CombatEnv
from skyrook.utils.AgentGate import AgentGate

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("SKYROOK_BUILD", os.path.join(ROOT, "build"))
ENV = dict(os.environ, PYTHONPATH=os.path.abspath(os.path.join(BUILD, "python")))

pytestmark = pytest.mark.timeout(180)


def agents(port, steps, cwd):
    return [subprocess.Popen([sys.executable, os.path.join(ROOT, "examples", "agent_client.py"),
                              "--port", str(port), "--steps", str(steps), "--wait", "20"],
                             env=ENV, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
            for _ in range(4)]


def finish(procs, timeout=60):
    outs = []
    for p in procs:
        out, err = p.communicate(timeout=timeout)
        assert p.returncode == 0, err
        outs.append(out)
    return outs


def test_four_agent_clients_answer_every_observation(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # the environment made here opens its record folder in the cwd
    port = free_port()
    box = {}
    t = threading.Thread(target=lambda: box.setdefault("gate", AgentGate(port)), daemon=True)
    t.start()
    procs = agents(port, 3, tmp_path)
    t.join(30)
    gate, env = box["gate"], CombatEnv()
    for _ in range(3):
        gate.send_data(env)
        cmds = gate.read_data()
        assert [[type(x) for x in c] for c in cmds] == [[int, float, float, float, float, int, int, int, int, int]] * 4
    assert finish(procs) == ["agent: 3 commands sent\n"] * 4


# An agent that tells which fighter it flies and the control modes its observations gave it
# (value 3), answering every observation with one level command.
PROBE_AGENT = r"""
import socket, sys, time
for _ in range(200):
    try:
        sock = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
        break
    except ConnectionRefusedError:
        time.sleep(0.1)
me, modes = None, set()
while True:
    data = sock.recv(65536)
    if not data:
        break
    values = data.decode("utf-8").split(",")   # no list value before the warnings group
    if me is None:
        side, east = int(values[1]), float(values[7]) > float(values[69])
        me = ("Blue_%d", "Red_%d")[side] % (0 if east else 1)
    modes.add(int(values[2]))
    sock.sendall(b"0,0.8,0.1111,0,0,0,0,0,0,0")
print(me, *sorted(modes))
"""


def probe_agents(port, cwd):
    return [subprocess.Popen([sys.executable, "-c", PROBE_AGENT, str(port)], env=ENV, cwd=cwd,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for _ in range(4)]


def result_rows(out):
    """{side: cells} of the result table that the score board printed."""
    lines = out.splitlines()
    at = next(i for i, line in enumerate(lines) if line.split()[:2] == ["Result", "Score"])
    rows = [lines[at + 1].split(), lines[at + 2].split()]
    return {r[0]: r[1:] for r in rows}


# (id, options of the run script, agents, course line, modes each fighter's agent sees, missiles
#  left per side at the end)
MATCHES = [
    ("defaults: WVR, mode 0", [], "client", "course WVR, control modes 0 0 0 0", None, "8"),
    ("BVR, a mode per fighter", ["--course", "BVR", "--modes", "1", "2", "3", "4",
                                 "--autopilot", "2", "1", "1"], "probe",
     "course BVR, control modes 1 2 3 4",
     {"Blue_0": "1", "Blue_1": "2", "Red_0": "3", "Red_1": "4"}, "12"),
]


@pytest.mark.skipif(not hasattr(CombatEnv, "update"), reason="CombatEnv.reset/update are not in this build")
@pytest.mark.parametrize("options, kind, course_line, modes, missiles_left",
                         [m[1:] for m in MATCHES], ids=[m[0] for m in MATCHES])
def test_a_short_match_of_four_agents(tmp_path, options, kind, course_line, modes, missiles_left):
    port = free_port()
    match = subprocess.Popen([sys.executable, os.path.join(ROOT, "examples", "agent_match.py"),
                              "--port", str(port), "--steps", "20", *options],
                             env=ENV, cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    procs = agents(port, 0, tmp_path) if kind == "client" else probe_agents(port, tmp_path)
    try:
        out, err = match.communicate(timeout=120)
    finally:
        if match.poll() is None:
            match.kill()
    assert match.returncode == 0, err
    assert course_line in out.splitlines() and "match: 21 steps, termination code -1" in out
    said = finish(procs)
    if kind == "client":
        assert all(o.startswith("agent: ") for o in said)
    else:
        # Each agent's observations carry its own fighter's mode, the same at every step.
        assert dict(o.split() for o in said) == modes
    # The result table of the round, cut short by --steps: code -1, both lose.
    rows = result_rows(out)
    assert sorted(rows) == ["Blue", "Red"]
    assert all(r[0] == "lose" and r[-1] == missiles_left for r in rows.values()), rows
    # The round's record is in the match's own working folder.
    assert [os.path.basename(p) for p in glob.glob(str(tmp_path / "tmp" / "train_video_*" / "*"))] == [
        "trained_epoch_0.txt"]


@pytest.mark.parametrize("options, error", [
    (["--course", "XVR"], "invalid choice: 'XVR'"),
    (["--modes", "1", "2"], "expected 4 arguments"),
    (["--modes", "0", "0", "0", "5"], "invalid choice: 5"),
], ids=["an unknown course", "two modes for four fighters", "a mode out of range"])
def test_the_match_refuses_bad_options_before_it_listens(tmp_path, options, error):
    done = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "agent_match.py"),
                           "--port", str(free_port()), *options], env=ENV, cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 2 and error in done.stderr and done.stdout == ""
    assert os.listdir(tmp_path) == []  # refused before any environment was built
