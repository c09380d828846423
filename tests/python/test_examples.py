"""The example run scripts that the README points to keep working, each in a temporary
working folder of its own."""
import os
import re
import runpy
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")


def test_fly_engagement_runs(tmp_path):
    build = os.environ.get("SKYROOK_BUILD", os.path.join(ROOT, "build"))
    env = dict(os.environ, PYTHONPATH=os.path.abspath(os.path.join(build, "python")))
    out = subprocess.run([sys.executable, os.path.abspath(os.path.join(ROOT, "examples", "fly_engagement.py"))],
                         env=env, cwd=tmp_path, capture_output=True, text=True, timeout=120,
                         check=True).stdout
    assert out.count("Blue_0") == 7 and out.count("Red_1") == 7
    assert "short-range missile: hit" in out
    assert os.listdir(tmp_path) == []  # the native models alone keep no records


def test_play_match_plays_a_whole_match(tmp_path):
    build = os.environ.get("SKYROOK_BUILD", os.path.join(ROOT, "build"))
    env = dict(os.environ, PYTHONPATH=os.path.abspath(os.path.join(build, "python")))
    out = subprocess.run([sys.executable, os.path.abspath(os.path.join(ROOT, "examples", "play_match.py"))],
                         env=env, cwd=tmp_path, capture_output=True, text=True, timeout=300,
                         check=True).stdout
    lines = out.splitlines()
    header = next(l for l in lines if l.strip().startswith("Result"))
    assert header.split() == ["Result", "Score", "Kills", "Survived", "Air", "Dominance",
                              "Endurance", "Total", "HP", "Missiles", "Left"]
    rows = lines[lines.index(header) + 1:lines.index(header) + 3]
    assert [r.split()[0] for r in rows] == ["Blue", "Red"]
    assert "round over" in out
    record = lines[-1].split("ACMI record: ", 1)[1]
    assert os.path.dirname(os.path.dirname(os.path.dirname(record))) == str(tmp_path)
    with open(record, encoding="utf-8") as f:
        text = f.read()
    assert text.startswith("FileType=text/acmi/tacview\nFileVersion=2.1\n")
    assert text.count("\n#") > 100  # one frame per step of the match


def test_the_readme_gives_agent_match_options_it_takes():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    parse = runpy.run_path(os.path.join(ROOT, "examples", "agent_match.py"))["parse_args"]
    shown = re.findall(r"agent_match\.py ((?:--[\w-]+(?: [\w|]+)*\s?)+)", readme)
    shown += re.findall(r"`(--course BVR --modes[\d ]+)`", readme)
    assert len(shown) >= 2, shown
    for line in shown:
        args = parse(line.split())
        assert args.course in ("WVR", "BVR") and len(args.modes) == 4, line
    assert parse(["--course", "BVR", "--modes", "1", "1", "2", "2"]).modes == [1, 1, 2, 2]
    defaults = parse([])
    assert (defaults.course, defaults.modes, defaults.steps) == ("WVR", [0, 0, 0, 0], 600)
