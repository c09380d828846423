import os
import sys

# The built package lives in build/python (or $SKYROOK_BUILD/python).
_build = os.environ.get("SKYROOK_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
sys.path.insert(0, os.path.abspath(os.path.join(_build, "python")))
