"""The batched state holder of the built-in state-vector simulator."""
import numbers

from zazezad.nn import Module
from zazezad.tensor import tensor, QTensor
from zazezad.dtype import kcomplex128, kcomplex64, kfloat32, kfloat64  # noqa: F401
from zazezad.device import *  # noqa: F401,F403
from .utils import checked_type

__all__ = ["SimMachine"]

# A state is [batch, 2, ..., 2], one tensor axis per wire besides the batch axis, and an
# engine tensor has at most 19 axes; 2^18 amplitudes a sample also fit the 64-bit count.
MAX_WIRES = 18


def checked_wire_count(count, owner):
    """``count`` as a plain int when a SimMachine can hold that many wires; refused before
    anything is computed otherwise (2 ** count alone may take seconds). ``owner`` starts
    the message."""
    if not isinstance(count, numbers.Integral):
        raise TypeError("%s needs a whole number of wires, got %r" % (owner, count))
    if not 0 <= count <= MAX_WIRES:
        raise ValueError("%s can not have %d wires: a SimMachine holds 0 to %d wires (one tensor axis per "
                         "wire besides the batch axis, at most 19 axes)" % (owner, count, MAX_WIRES))
    return int(count)


def checked_machine(q_machine, owner):
    """``q_machine`` when it is a SimMachine; a TypeError naming it otherwise."""
    return checked_type(q_machine, SimMachine, owner, "q_machine", "a SimMachine")


def missing_wire(wire, num_wires):
    """The IndexError for a wire that a state of ``num_wires`` wires does not have."""
    return IndexError("wire " + str(wire) + " is not a wire of the SimMachine's " + str(num_wires) + " wires")


class SimMachine(Module):
    """Holds |0...0> as ``state`` and the batched state ``states`` [batch, 2, ..., 2];
    axis k + 1 of ``states`` is wire k, wire 0 the most significant bit.

    ``num_wires`` is a whole number from 0 to ``MAX_WIRES`` (18); another count raises
    before anything is built. Both tensors are buffers of the state_dict; loading one
    takes saved ``states`` of any batch size, since the next forward resets them.

    A machine holds the state of the pass that runs on it, so it (and a model holding
    one) belongs to one thread at a time: threads that share a machine overwrite each
    other's states and get wrong results without an error. Give each thread its own
    model, or run the passes one after another."""

    def __init__(self, num_wires, dtype=kcomplex64):
        super().__init__()
        num_wires = checked_wire_count(num_wires, "SimMachine")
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
        """Install the QTensor ``states`` itself (no copy; its shape, dtype and device are
        not checked) and take its batch size."""
        checked_type(states, QTensor, "SimMachine.set_states", "states", "a QTensor")
        bsz = states.shape[0]
        self.states = states
        self.batch_size = bsz

    def reset_states(self, bsz: int):
        """``bsz`` copies of |0...0>; whatever gates did before is discarded."""
        repeats = [bsz] + [1] * len(self.state.shape)
        states = tensor.tile(self.state, repeats)
        self.batch_size = bsz
        self.register_buffer("states", states)

    def _load_scratch_buffer(self, name, value):
        # ``states`` is scratch of the last batch (the next forward resets it): a saved one
        # of any batch size is taken, into a new tensor, since the graph of the last
        # forward may still read the old one. One of other wires is still refused.
        shape = list(getattr(value, "shape", []))
        if name != "states" or not shape or shape[1:] != [2] * self.num_wires:
            return False
        self.reset_states(shape[0])
        self.states._copy_c_data_from(value)
        return True

    def forward(self, x, *args, **kwargs):
        return None

    def set_run_status(self, flag):
        self._run_status = flag

    def get_run_status(self):
        return self._run_status
