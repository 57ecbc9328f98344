"""Every complete docstring example of the simulator package runs as written. A block
is complete when it imports what it uses (it has an import statement); each runs alone
in a fresh namespace, so a name it uses without importing fails it."""
import importlib
import inspect
import pkgutil
import re

import pytest

import zazezad.qnn.vqc as V
from docstring_examples import examples_of


def _documented_objects():
    """The package, its modules, their public classes and functions and the classes'
    public methods, each once, under the name a user reaches it by."""
    modules = [V] + [importlib.import_module(info.name) for info in pkgutil.iter_modules(V.__path__, V.__name__ + ".")]
    seen = set()
    for module in modules:
        names = sorted(n for n, v in vars(module).items() if not n.startswith("_")
                       and (inspect.isfunction(v) or inspect.isclass(v)) and v.__module__.startswith(V.__name__))
        for obj, name in [(module, module.__name__)] + [(getattr(module, n), n) for n in names]:
            if id(obj) in seen:
                continue
            seen.add(id(obj))
            yield name, obj
            if inspect.isclass(obj):
                yield from ((name + "." + k, v) for k, v in vars(obj).items()
                            if not k.startswith("_") and inspect.isfunction(v))


def _complete_examples():
    found = []
    for name, obj in _documented_objects():
        blocks = [b for b in examples_of(obj) if re.search(r"^(?:from \S+ )?import ", b, re.M)]
        found += [("%s[%d]" % (name, k) if len(blocks) > 1 else name, block) for k, block in enumerate(blocks)]
    return found


EXAMPLES = _complete_examples()


def test_the_examples_are_found():
    # A reading that found no examples would pass every one of them.
    names = {name for name, _ in EXAMPLES}
    assert {"cnot", "swap", "toffoli", "rx", "VQC_UCCSD", "expval", "MeasureAll"} <= names
    assert len(EXAMPLES) >= 50


@pytest.mark.parametrize("code", [code for _, code in EXAMPLES], ids=[name for name, _ in EXAMPLES])
def test_a_complete_example_runs_as_written(code):
    exec(compile(code, "<example>", "exec"), {"__name__": "__example__"})
