import pytest


def _gpu_count():
    from zazezad import _core
    try:
        return _core.kelto.GetGPUDeviceCount()
    except RuntimeError:
        return 0


@pytest.fixture
def gpu():
    """The first GPU's device code; skips where the engine sees no GPU."""
    if _gpu_count() < 1:
        pytest.skip("no GPU device")
    return 1000


@pytest.fixture
def two_gpus():
    """The device codes of the first two GPUs; skips where the engine sees fewer."""
    if _gpu_count() < 2:
        pytest.skip("fewer than two GPU devices")
    return 1000, 1001


class GateLog(list):
    """(gate name, wires as a tuple, angles as a flat array or None) per applied gate."""

    def names(self):
        return [name for name, _, _ in self]

    def gates(self):
        return [(name, wires) for name, wires, _ in self]


@pytest.fixture
def gate_log(monkeypatch):
    """Records every gate that reaches the simulator's gate application, in order."""
    import numpy as np
    from zazezad.qnn.vqc import gatecircuit as gc

    log = GateLog()
    apply = gc.quantum_gate_op

    def recording(name, mat, q_machine, wires, params=None, num_wires=None, use_dagger=False):
        shown = tuple(wires) if isinstance(wires, (list, tuple, range)) else (wires,)
        angles = None if params is None else np.asarray(
            params.to_numpy() if hasattr(params, "to_numpy") else params, dtype=complex).reshape(-1)
        log.append((name + ("_dagger" if use_dagger else ""), shown, angles))
        apply(name, mat, q_machine, wires, params, num_wires, use_dagger)

    monkeypatch.setattr(gc, "quantum_gate_op", recording)
    return log
