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


@pytest.mark.skipif(not hasattr(CombatEnv, "update"), reason="CombatEnv.reset/update are not in this build")
def test_a_short_match_of_four_agent_clients(tmp_path):
    port = free_port()
    match = subprocess.Popen([sys.executable, os.path.join(ROOT, "examples", "agent_match.py"),
                              "--port", str(port), "--steps", "20"],
                             env=ENV, cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    procs = agents(port, 0, tmp_path)
    out, err = match.communicate(timeout=120)
    assert match.returncode == 0, err
    assert "match: " in out
    assert all(o.startswith("agent: ") for o in finish(procs))
    # The round's record is in the match's own working folder.
    assert [os.path.basename(p) for p in glob.glob(str(tmp_path / "tmp" / "train_video_*" / "*"))] == [
        "trained_epoch_0.txt"]
