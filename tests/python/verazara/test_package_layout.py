import subprocess
import sys

import verazara
import verazara.veRazara as core
from verazara.Visualization import circuit_draw

BOUND_BEFORE = ["time", "warnings", "Parallel", "delayed", "OrderedDict", "np", "pm", "error", "random", "re"]
NEVER_EXPORTED = ["numpy", "math", "os", "sys", "Hamiltonian", "expval", "tensor", "QTensor", "Module", "Parameter",
                  "set_random_seed", "zeros", "veRazara", "Visualization"]


def test_all_lists_match_and_hold_the_same_objects():
    assert sorted(verazara.__all__) == sorted(core.__all__)
    for name in core.__all__:
        assert getattr(verazara, name) is getattr(core, name)
    assert verazara.draw_qprog is circuit_draw.draw_qprog
    assert circuit_draw.__all__ == ["draw_qprog", "numpy", "math"]


def test_star_import_leaves_earlier_bindings_alone():
    sentinels = {name: object() for name in BOUND_BEFORE}
    for module in ("verazara", "verazara.veRazara"):
        namespace = dict(sentinels)
        exec("from %s import *" % module, namespace)
        assert all(namespace[name] is sentinels[name] for name in BOUND_BEFORE)
        assert "Skyvell" in namespace and "PauliOperator" in namespace
    exported = set(verazara.__all__)
    assert not exported & set(NEVER_EXPORTED + BOUND_BEFORE)
    assert not [name for name in exported if name.startswith("_")]


def test_import_is_silent_and_starts_no_threads():
    code = ("import threading, verazara, verazara.veRazara, verazara.Visualization.circuit_draw;"
            "assert threading.active_count() == 1")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=_repo_root(),
                          env={"PYTHONPATH": _repo_root()})
    assert done.returncode == 0, done.stderr
    assert done.stdout == "" and done.stderr == ""


def _repo_root():
    import os
    return os.path.dirname(os.path.dirname(os.path.abspath(verazara.__file__)))
