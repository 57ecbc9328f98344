import sys

import numpy as np
import pytest

import verazara


@pytest.fixture(autouse=True)
def seeded_shots():
    """Every layer's machine draws its shots from a fixed seed."""
    verazara.set_shot_seed(2024)
    yield
    verazara.set_shot_seed(0)


@pytest.fixture
def gpu_export_refused():
    """The first GPU's device code, once NumPy export refuses GPU tensors."""
    from zazezad import _core
    probe = _core.Tensor(np.zeros(2))
    try:
        probe.toGPU(1000)
    except RuntimeError:
        pytest.skip("no GPU device")
    try:
        np.array(probe)
    except ValueError:
        return 1000
    pytest.skip("the engine's NumPy export still accepts GPU tensors (fixed with the engine faults)")


@pytest.fixture
def cloud_token():
    """A token the cloud machine accepts for the length of one test."""
    token = "tok-" + "7f3a9c1e55d2b804"
    verazara.Skyvell.accepted_tokens.add(token)
    yield token
    verazara.Skyvell.accepted_tokens.discard(token)


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    """The working directory is a fresh temporary folder (plots and default save folders are relative)."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture(autouse=True)
def no_open_figures():
    """Figures a test leaves open are closed, without importing pyplot for tests that never drew."""
    yield
    plt = sys.modules.get("matplotlib.pyplot")
    if plt is not None:
        plt.close("all")
