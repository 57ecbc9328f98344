"""Every docstring example of the package runs as written, each alone in a fresh namespace
(the simulator package's own examples run in tests/python/qnn/vqc). An example that needs
an optional package the project does not install is skipped, naming it."""
import importlib
import importlib.util
import inspect
import os
import pkgutil
import re

import matplotlib
import pytest
from joblib.externals.loky import get_reusable_executor

import zazezad
from docstring_examples import examples_of

SIMULATOR = "zazezad.qnn.vqc"


def _documented_objects():
    """Every module outside the simulator with its public classes, functions and methods, each once."""
    seen = set()
    for info in pkgutil.walk_packages(zazezad.__path__, "zazezad."):
        if info.name == SIMULATOR or info.name.startswith(SIMULATOR + "."):
            continue
        module = importlib.import_module(info.name)
        found = [(module.__name__, module)]
        for name, value in sorted(vars(module).items()):
            if name.startswith("_") or getattr(value, "__module__", None) != module.__name__:
                continue
            if inspect.isfunction(value) or inspect.isclass(value):
                found.append((name, value))
                if inspect.isclass(value):
                    found += [(name + "." + k, v) for k, v in vars(value).items()
                              if not k.startswith("_") and inspect.isfunction(v)]
        for name, obj in found:
            if id(obj) not in seen:
                seen.add(id(obj))
                yield name, obj


def _examples():
    found = []
    for name, obj in _documented_objects():
        blocks = examples_of(obj)
        found += [("%s[%d]" % (name, k) if len(blocks) > 1 else name, block) for k, block in enumerate(blocks)]
    return found


EXAMPLES = _examples()


def test_the_examples_are_found():
    # A reading that found no examples would pass every one of them.
    names = {name for name, _ in EXAMPLES}
    assert {"Embedding", "MeanSquaredError", "RNN", "HybridLayer", "QDense", "Quantum_Embedding", "Adam",
            "save_parameters", "RandomTemplate"} <= names


def _missing_packages(code):
    imported = re.findall(r"^\s*(?:from|import) (\w+)", code, re.M)
    return sorted({name for name in imported if importlib.util.find_spec(name) is None})


def _with_its_module_written(code, folder, monkeypatch, on_teardown):
    """An example that begins "# <name>.py" shows a module the rest imports (as worker
    processes must): that part is written to ``folder``, which goes on the import path."""
    head = re.match(r"# (\w+)\.py\b.*\n", code)
    if head is None:
        return code
    module, rest = code[head.end():].split("# the training script\n", 1)
    with open(os.path.join(folder, head.group(1) + ".py"), "w", encoding="utf-8") as out:
        out.write(module)
    monkeypatch.syspath_prepend(folder)
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([folder, os.environ.get("PYTHONPATH", "")]))
    # The worker pool joblib keeps for reuse, if an earlier test started it, has the import
    # path of its start, without this folder: its workers could not import the module.
    # Stopped now, and again afterwards, so workers that know this folder serve no other test.
    _stop_reused_workers()
    on_teardown(_stop_reused_workers)
    return rest


def _stop_reused_workers():
    get_reusable_executor().shutdown(wait=True)


@pytest.mark.parametrize("code", [code for _, code in EXAMPLES], ids=[name for name, _ in EXAMPLES])
def test_an_example_runs_as_written(code, tmp_path, monkeypatch, request):
    code = _with_its_module_written(code, str(tmp_path), monkeypatch, request.addfinalizer)
    missing = _missing_packages(code)
    if missing:
        pytest.skip("needs %s, which the project does not install" % ", ".join(missing))
    matplotlib.use("Agg")  # the plotting examples draw without a display
    monkeypatch.chdir(tmp_path)  # where the examples that save files write them
    exec(compile(code, "<example>", "exec"), {"__name__": "__example__"})
