"""No two modules of the package import each other, directly or through others, while
they load (a module importing its own package's ``__init__`` does not count: every
submodule does so implicitly)."""
import ast
import os

import zazezad

PACKAGE_DIR = os.path.dirname(zazezad.__file__)


def _modules():
    """Dotted name -> (path, is a package) of every module under zazezad/."""
    found = {}
    root = os.path.dirname(PACKAGE_DIR)
    for folder, _, files in os.walk(PACKAGE_DIR):
        for name in files:
            if name.endswith(".py"):
                path = os.path.join(folder, name)
                parts = os.path.relpath(path, root)[:-3].split(os.sep)
                is_package = parts[-1] == "__init__"
                found[".".join(parts[:-1] if is_package else parts)] = (path, is_package)
    return found


def _load_time_imports(body):
    """The import statements that run when the module loads: not those inside functions."""
    for node in body:
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            continue
        if isinstance(node, (ast.Import, ast.ImportFrom)):
            yield node
        for field in ("body", "orelse", "finalbody", "handlers"):
            inner = getattr(node, field, None)
            if isinstance(inner, list):
                yield from _load_time_imports(inner)


def import_edges(modules):
    """Module -> the modules of the package it imports while it loads."""
    edges = {}
    for name, (path, is_package) in modules.items():
        package = name if is_package else name.rpartition(".")[0]
        with open(path, encoding="utf-8") as source:
            tree = ast.parse(source.read())
        targets = set()
        for node in _load_time_imports(tree.body):
            if isinstance(node, ast.Import):
                targets.update(alias.name for alias in node.names)
                continue
            base = package
            for _ in range(node.level - 1):
                base = base.rpartition(".")[0]
            module = node.module if node.level == 0 else ".".join(p for p in (base, node.module) if p)
            targets.add(module)
            targets.update(module + "." + alias.name for alias in node.names)
        edges[name] = {t for t in targets if t in modules and t not in (name, package)}
    return edges


def circles(edges):
    """The groups of two or more modules that reach each other (strongly connected)."""
    order, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        order[v] = low[v] = len(order)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges[v]):
            if w not in order:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], order[w])
        if low[v] == order[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(edges):
        if v not in order:
            visit(v)
    return groups


def test_the_finder_sees_a_circle_through_a_relative_import():
    edges = {"p": set(), "p.a": {"p.b"}, "p.b": {"p.c"}, "p.c": {"p.a"}, "p.d": {"p.a"}}
    assert circles(edges) == [["p.a", "p.b", "p.c"]]


def test_no_module_level_import_circle():
    modules = _modules()
    assert "zazezad.qnn.vqc.gatecircuit" in modules and "zazezad.tensor._op" in modules
    edges = import_edges(modules)
    assert "zazezad.qnn.vqc.gatecircuit" in edges["zazezad.qnn.vqc._templates"]
    assert circles(edges) == []


def _engine_submodule_names(tree):
    """The names a module binds to the engine's `kelto` submodule, and whether it reads
    the submodule inline through `_core.kelto.<name>`."""
    names, inline = set(), False
    for node in ast.walk(tree):
        if isinstance(node, ast.ImportFrom) and node.module == "zazezad._core":
            names.update(alias.asname or alias.name for alias in node.names if alias.name == "kelto")
        elif isinstance(node, ast.Assign) and isinstance(node.value, ast.Attribute) \
                and node.value.attr == "kelto" and isinstance(node.value.value, ast.Name) \
                and node.value.value.id == "_core":
            names.update(target.id for target in node.targets if isinstance(target, ast.Name))
        elif isinstance(node, ast.Attribute) and isinstance(node.value, ast.Attribute) \
                and node.value.attr == "kelto" and isinstance(node.value.value, ast.Name) \
                and node.value.value.id == "_core":
            inline = True
    return names, inline


def test_the_engine_submodule_has_one_name_across_the_package():
    # The optimizers keep the module global `kelto_core` their step rules are written against.
    optimizers = os.path.join(PACKAGE_DIR, "optim")
    for dotted, (path, _) in _modules().items():
        with open(path) as source:
            names, inline = _engine_submodule_names(ast.parse(source.read()))
        allowed = {"kelto_core"} if path.startswith(optimizers) else {"_kelto"}
        if not names <= allowed or inline:
            raise AssertionError("%s binds the engine submodule as %s%s" % (
                dotted, sorted(names), " and reads _core.kelto.<name> inline" if inline else ""))
