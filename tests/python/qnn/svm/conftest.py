import matplotlib.pyplot as plt
import pytest

from zazezad.qnn.svm import circuit_svm

# The module asks for TkAgg when it loads; the tests draw off screen.
plt.switch_backend("Agg")


@pytest.fixture
def cs():
    return circuit_svm
