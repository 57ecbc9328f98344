import matplotlib.pyplot as plt
import numpy as np
import pytest

from zazezad.qnn.qgan import gan_toolkit
from zazezad.utils import initializer

# The module asks for TkAgg when it loads; the tests draw off screen.
plt.switch_backend("Agg")


@pytest.fixture
def gt():
    return gan_toolkit




@pytest.fixture
def make_api(capsys):
    """A seeded QGANAPI on integer samples; output of the construction is discarded."""
    def build(samples=None, **kwargs):
        initializer.set_random_seed(7)
        np.random.seed(3)
        if samples is None:
            samples = np.array([0, 1, 1, 2, 2, 2, 3, 3, 1, 0, 2, 1, 3, 2, 2, 1, 0], dtype=np.float64)
        options = dict(num_qubits=2, batch_size=8, num_epochs=1, if_save_param_dir=None)
        options.update(kwargs)
        api = gan_toolkit.QGANAPI(samples, **options)
        capsys.readouterr()
        return api
    return build
