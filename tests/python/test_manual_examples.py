"""Every python block of the manual (docs/*.md) runs: each as its own script with the build's
package importable, in a fresh temporary working folder, within 60 s and with exit code 0.

A block preceded by the line `<!-- agent-example -->` is an agent for the link: it is started
four times against a match that this module serves with AgentGate on a free port (passed as
SKYROOK_PORT); the match runs a few steps, then the four connections are shut down, which ends
the agents."""
import glob
import os
import re
import socket
import subprocess
import sys
import textwrap
import threading

import pytest

from linkkit import free_port

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.abspath(os.environ.get("SKYROOK_BUILD", os.path.join(ROOT, "build")))
DOCS = os.path.join(ROOT, "docs")
AGENT_MARK = "<!-- agent-example -->"
BLOCK_SECONDS = 60
MATCH_STEPS = 5
SLOTS = ("Blue_0", "Blue_1", "Red_0", "Red_1")


def python_blocks(path):
    """(line of the opening fence, source, is an agent) of every python block of a file."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, i = [], 0
    while i < len(lines):
        m = re.match(r"^(\s*)```python\s*$", lines[i])
        if not m:
            i += 1
            continue
        start, indent = i, m.group(1)
        j = i + 1
        while j < len(lines) and not re.match(r"^%s```\s*$" % re.escape(indent), lines[j]):
            j += 1
        if j == len(lines):
            raise AssertionError("%s:%d: python block without a closing fence" % (path, start + 1))
        source = textwrap.dedent("\n".join(lines[start + 1:j])) + "\n"
        k = start - 1
        while k >= 0 and not lines[k].strip():
            k -= 1
        blocks.append((start + 1, source, k >= 0 and lines[k].strip() == AGENT_MARK))
        i = j + 1
    return blocks


CASES = [(os.path.relpath(p, ROOT), line, src, agent)
         for p in sorted(glob.glob(os.path.join(DOCS, "*.md")))
         for line, src, agent in python_blocks(p)]


def child_env(**extra):
    env = dict(os.environ, **extra)
    pkg = os.path.join(BUILD, "python")
    env["PYTHONPATH"] = pkg + (os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else "")
    return env


def write_script(folder, source):
    script = os.path.join(folder, "block.py")
    with open(script, "w", encoding="utf-8") as f:
        f.write(source)
    return script


def failure(what, proc, out, err):
    return "%s exited with %s\n--- stdout\n%s\n--- stderr\n%s" % (what, proc.returncode, out, err)


def test_the_manual_has_python_blocks():
    assert CASES, "no python block found in docs/*.md"
    assert any(agent for *_, agent in CASES), "no agent example found in docs/*.md"


def run_plain(tmp_path, source):
    script = write_script(str(tmp_path), source)
    proc = subprocess.Popen([sys.executable, script], cwd=str(tmp_path), env=child_env(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        out, err = proc.communicate(timeout=BLOCK_SECONDS)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        pytest.fail("the block ran longer than %d s\n%s" % (BLOCK_SECONDS, err))
    assert proc.returncode == 0, failure("the block", proc, out, err)


def shut_down(conn):
    """Ends a link connection for its agent: shutdown through a duplicate of its descriptor
    (the link never closes its sockets itself)."""
    s = socket.socket(fileno=os.dup(conn.fileno()))
    try:
        s.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    finally:
        s.close()


def run_agents(tmp_path, monkeypatch, source):
    from skyrook.combat_arena import CombatEnv
    from skyrook.utils.AgentGate import AgentGate

    monkeypatch.chdir(tmp_path)  # the environment's record files go here
    script = write_script(str(tmp_path), source)
    port = free_port()
    box = {}

    def serve():
        try:
            box["gate"] = AgentGate(port)
        except BaseException as e:  # reported below
            box["error"] = e

    server = threading.Thread(target=serve, daemon=True)
    server.start()
    agents = [subprocess.Popen([sys.executable, script], cwd=str(tmp_path),
                               env=child_env(SKYROOK_PORT=str(port)),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
              for _ in SLOTS]
    try:
        server.join(BLOCK_SECONDS)
        if "gate" not in box:
            for p in agents:
                p.kill()
            errs = [p.communicate()[1] for p in agents]
            pytest.fail("the four agents did not connect (%r)\n%s" % (box.get("error"), "\n".join(errs)))
        gate = box["gate"]
        env = CombatEnv()
        env.reset()
        for _ in range(MATCH_STEPS):
            gate.send_data(env)
            env.update(gate.read_data())
        for slot in SLOTS:
            shut_down(getattr(gate, slot).conn)
        for i, p in enumerate(agents):
            try:
                out, err = p.communicate(timeout=BLOCK_SECONDS)
            except subprocess.TimeoutExpired:
                p.kill()
                out, err = p.communicate()
                pytest.fail("agent %d did not end when the link closed\n%s" % (i, err))
            assert p.returncode == 0, failure("agent %d" % i, p, out, err)
    finally:
        for p in agents:
            if p.poll() is None:
                p.kill()
                p.communicate()


@pytest.mark.timeout(150)
@pytest.mark.parametrize("doc,line,source,agent", CASES,
                         ids=["%s:%d%s" % (d, l, "-agent" if a else "") for d, l, _, a in CASES])
def test_manual_block_runs(doc, line, source, agent, tmp_path, monkeypatch):
    if agent:
        run_agents(tmp_path, monkeypatch, source)
    else:
        run_plain(tmp_path, source)


# A path into the sources or the tests, written plainly, in code or as a link target.
SOURCE_PATH = re.compile(r"(?<![\w.-])(?:\.{1,2}/)*(?:src|tests)/")


@pytest.mark.parametrize("page", sorted(glob.glob(os.path.join(DOCS, "*.md"))), ids=os.path.basename)
def test_no_page_sends_the_reader_into_the_sources(page):
    """The manual says what a user needs itself: no page points into src/ or tests/."""
    with open(page, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            assert not SOURCE_PATH.search(line), f"{os.path.basename(page)}:{n}: {line.strip()}"
