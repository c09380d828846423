"""skyrook: a two-versus-two air-combat simulation environment for decision-making agents.

At import the package checks that it runs under an interpreter its extension modules can load:
one whose extension suffix (version and ABI tag, e.g. ".cpython-311-x86_64-linux-gnu.so") is the
build's, and which can import numpy. Otherwise it raises an ImportError naming the interpreter
the build was made for and the command line to use, instead of the later "No module named ..."
of a module that cannot be found or loaded. The build's interpreter is recorded by CMake in the
generated module _build_interpreter (absent from a source tree, where nothing is checked). A
virtual environment of the build's interpreter has the same suffix and passes.
"""


def _check_interpreter():
    import importlib.machinery
    import importlib.util
    import os
    import sys

    try:
        from . import _build_interpreter as built
    except ImportError:  # not a build folder: nothing recorded to compare with
        return
    if built.extension_suffix not in importlib.machinery.EXTENSION_SUFFIXES:
        problem = ("loads only extension modules named *%s, not the build's *%s"
                   % (", *".join(importlib.machinery.EXTENSION_SUFFIXES), built.extension_suffix))
    elif importlib.util.find_spec("numpy") is None:
        problem = "cannot import numpy, which the extension modules need"
    else:
        return
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    raise ImportError(
        "skyrook in %s was built for %s (Python %s), but this interpreter, %s (Python %s), %s. "
        "Run it with the interpreter of the build (or a virtual environment of it that can "
        "import numpy): PYTHONPATH=%s %s your_script.py"
        % (here, built.executable, built.version, sys.executable or "?",
           sys.version.split()[0], problem, here, built.executable),
        name=__name__)


_check_interpreter()
del _check_interpreter
