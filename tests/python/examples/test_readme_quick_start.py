"""The README's quick start runs as written: its printed energy and gradient are cos and
-sin of the start angle, and its Adam steps bring the angle to pi."""
import contextlib
import io
import math
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def quick_start_code():
    """The first Python block of the README's quick start section, as it stands."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    section = re.search(r"^## Quick start\n(.*?)(?=^## )", text, re.S | re.M)
    assert section, "README.md has no quick start section"
    block = re.search(r"^```python\n(.*?)^```", section.group(1), re.S | re.M)
    assert block, "the quick start has no Python block"
    return block.group(1)


def run_quick_start():
    names = {"__name__": "quick_start"}
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(quick_start_code(), "README.md quick start", "exec"), names)
    return names, printed.getvalue().splitlines()


def test_the_first_gradient_is_minus_sin_of_the_start_angle():
    _, lines = run_quick_start()
    energy, gradient = (float(v) for v in re.fullmatch(r"energy (\S+)  gradient (\S+)", lines[0]).groups())
    assert abs(energy - math.cos(0.5)) < 1e-4
    assert abs(gradient + math.sin(0.5)) < 1e-4


def test_the_optimizer_steps_reach_the_minimum():
    names, lines = run_quick_start()
    assert len(lines) == 2 and lines[1].startswith("angle ")
    assert abs(names["angle"].item() - math.pi) < 0.1
    assert names["energy"]().item() < -0.99
