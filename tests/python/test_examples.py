"""The example run script that the README points to keeps working."""
import os
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")


def test_fly_engagement_runs():
    build = os.environ.get("SKYROOK_BUILD", os.path.join(ROOT, "build"))
    env = dict(os.environ, PYTHONPATH=os.path.abspath(os.path.join(build, "python")))
    out = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "fly_engagement.py")],
                         env=env, capture_output=True, text=True, timeout=120, check=True).stdout
    assert out.count("Blue_0") == 7 and out.count("Red_1") == 7
    assert "short-range missile: hit" in out
