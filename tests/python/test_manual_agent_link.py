"""The console lines that docs/agent_link.md quotes are the link's own: the example block
(marked `<!-- console -->`) is what AgentGate writes for four agents, with the agents' ports of
the example, and every line that the table of meanings quotes is a line of that block."""
import os
import re

import pytest

from linkkit import Link

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PAGE = os.path.join(ROOT, "docs", "agent_link.md")
MARK = "<!-- console -->"

pytestmark = pytest.mark.timeout(30)


def page():
    with open(PAGE, encoding="utf-8") as f:
        return f.read()


def console_block():
    """The lines of the text block after the mark."""
    text = page()
    start = text.index(MARK)
    m = re.compile(r"```text\n(.*?)```", re.S).search(text, start)
    assert m and text[start + len(MARK):m.start()].strip() == "", "no text block right after the mark"
    return m.group(1).split("\n")[:-1]


def quoted_console_lines():
    """The first cell's quoted texts of every row of the table of meanings."""
    rows = re.findall(r'^\| (?:an empty line, then )?"([^"]+)" \|', page(), re.M)
    assert len(rows) == 3
    return rows


def test_the_pages_console_lines_are_the_gates(capsys):
    capsys.readouterr()
    lk = Link()
    try:
        out = capsys.readouterr().out.split("\n")[:-1]
        ports = [a.getsockname()[1] for a in lk.agents]
    finally:
        lk.close()
    block = console_block()
    example_ports = [int(p) for p in re.findall(r"\('127\.0\.0\.1', (\d+)\)", "\n".join(block))]
    assert len(example_ports) == 4
    for real, shown in zip(ports, example_ports):
        out = [line.replace(f"('127.0.0.1', {real})", f"('127.0.0.1', {shown})") for line in out]
    assert block == out
    for line in quoted_console_lines():
        assert line in block


def test_the_messages_third_value_is_the_mode_the_commands_are_read_in(tmp_path, monkeypatch):
    import skyrook.config as config
    from skyrook.combat_arena import CombatEnv
    from linkkit import recv_message, values_of

    monkeypatch.chdir(tmp_path)  # the record folder goes there
    monkeypatch.setattr(config, "control_mode", [1, 2, 3, 0])
    env = CombatEnv()
    env.initial_data.log_tacview = False
    env.reset()
    lk = Link()
    try:
        def step_and_modes_sent():
            lk.gate.send_data(env)
            sent = [int(values_of(recv_message(a))[2]) for a in lk.agents]
            lk.send_all("0,0.8,0.1111,0,0,0,0,0,0,0")
            env.update(lk.gate.read_data())
            return sent

        def flown():
            return [f.control_mode.value for f in env.world.fighters]

        assert step_and_modes_sent() == flown() == [1, 2, 3, 0]
        # Changed within the round: the message shows the new code, the fighter flies the old.
        env.initial_data.control_mode[3] = 2
        assert step_and_modes_sent() == [1, 2, 3, 2] and flown() == [1, 2, 3, 0]
        env.reset()
        assert step_and_modes_sent() == flown() == [1, 2, 3, 2]
    finally:
        lk.close()
    said = " ".join(page().split())
    for statement in ("its third value, `control_mode` (value 3, an integer 0 to 4), is the mode in "
                      "which the environment reads that agent's commands",
                      "the value shows the new code at once, which the fighter flies from the "
                      "next round"):
        assert statement in said, "docs/agent_link.md does not say " + statement
