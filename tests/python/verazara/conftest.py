import pytest

import verazara


@pytest.fixture
def machine():
    m = verazara.CPUQVM()
    m.init_qvm()
    return m


@pytest.fixture
def noisy():
    m = verazara.NoiseQVM()
    m.init_qvm()
    return m
