"""The modules that ask for the interactive backend still draw on a machine without a display."""
import os
import subprocess
import sys
import textwrap

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

MODULES = ["zazezad.qnn.qp.neuron_model", "zazezad.qnn.svm.circuit_svm", "zazezad.qnn.qgan.gan_toolkit"]


def headless_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "MPLBACKEND")}
    env.update(PYTHONPATH=ROOT, ZAZEZAD_EMULATED_GPUS="0", **extra)
    return env


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.parametrize("chosen, expected", [(None, None), ("Agg", "agg"), ("svg", "svg")])
def test_first_figure_draws_without_a_display(module, chosen, expected, tmp_path):
    env = headless_env() if chosen is None else headless_env(MPLBACKEND=chosen)
    code = textwrap.dedent("""
        import importlib, sys
        import matplotlib
        module = importlib.import_module(%r)
        plt = module.plt
        plt.figure()
        plt.plot([0, 1], [1, 0])
        plt.savefig(sys.argv[1])
        plt.close("all")
        print(matplotlib.get_backend().lower())
    """ % module)
    target = tmp_path / ("figure." + ("svg" if chosen == "svg" else "png"))
    done = subprocess.run([sys.executable, "-c", code, str(target)], env=env, capture_output=True, text=True,
                          cwd=str(tmp_path))
    assert done.returncode == 0, done.stderr
    backend = done.stdout.strip()
    assert backend != "tkagg"
    if expected is not None:
        assert backend == expected
    assert target.stat().st_size > 0
