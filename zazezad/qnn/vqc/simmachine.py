"""The batched state holder of the built-in state-vector simulator."""
from zazezad.nn import Module
from zazezad.tensor import tensor
from zazezad.dtype import kcomplex128, kcomplex64, kfloat32, kfloat64  # noqa: F401
from zazezad.device import *  # noqa: F401,F403

__all__ = ["SimMachine"]


class SimMachine(Module):
    """Holds |0...0> as ``state`` and the batched state ``states`` [batch, 2, ..., 2];
    axis k + 1 of ``states`` is wire k, wire 0 the most significant bit."""

    def __init__(self, num_wires, dtype=kcomplex64):
        super().__init__()
        self.num_wires = num_wires
        state = tensor.zeros(shape=(2 ** num_wires,), dtype=dtype)
        state[0] = 1 + 0j
        state = state.reshape([2] * num_wires)
        self.register_buffer("state", state)
        self.dtype = dtype
        self.reset_states(1)
        self.batch_size = 1
        self._run_status = False
        self.states = self._buffers["states"]

    def set_states(self, states):
        """Install ``states`` itself (no copy, no check) and take its batch size."""
        bsz = states.shape[0]
        self.states = states
        self.batch_size = bsz

    def reset_states(self, bsz: int):
        """``bsz`` copies of |0...0>; whatever gates did before is discarded."""
        repeats = [bsz] + [1] * len(self.state.shape)
        states = tensor.tile(self.state, repeats)
        self.batch_size = bsz
        self.register_buffer("states", states)

    def forward(self, x, *args, **kwargs):
        return None

    def set_run_status(self, flag):
        self._run_status = flag

    def get_run_status(self):
        return self._run_status
