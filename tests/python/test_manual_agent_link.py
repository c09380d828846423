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
