"""The README's table of ready-made models names classes that its modules hold."""
import importlib
import os
import re

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def table_rows():
    """(classes, module) pairs of the table: a row's `;` pairs the n-th class group with the n-th module."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        section = re.search(r"^## Ready-made models\n(.*?)(?=^## )", readme.read(), re.S | re.M)
    assert section, "README.md has no section of ready-made models"
    pairs = []
    for line in section.group(1).splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3 or not cells[2].startswith("`"):
            continue
        groups, modules = cells[1].split(";"), cells[2].split(";")
        assert len(groups) == len(modules), line
        for group, module in zip(groups, modules):
            pairs.append((re.findall(r"`(\w+)`", group), module.strip().strip("`")))
    return pairs


ROWS = table_rows()


def test_the_table_lists_models():
    assert ROWS and all(classes for classes, _ in ROWS)


@pytest.mark.parametrize("classes,module", ROWS, ids=[m for _, m in ROWS])
def test_each_listed_class_lives_in_its_module(classes, module, monkeypatch):
    monkeypatch.setenv("MPLBACKEND", "Agg")  # plotting modules load on a machine without a display
    loaded = importlib.import_module(module)
    for name in classes:
        assert hasattr(loaded, name), "%s has no %s" % (module, name)
