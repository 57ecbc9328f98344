import matplotlib.pyplot as plt
import pytest

from zazezad.qnn.svm import circuit_svm

# The module asks for TkAgg when it loads; the tests draw off screen.
plt.switch_backend("Agg")


@pytest.fixture
def cs():
    return circuit_svm


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    """The working directory is a fresh temporary folder (the plot and the default save folder are relative)."""
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture(autouse=True)
def no_open_figures():
    yield
    plt.close("all")
