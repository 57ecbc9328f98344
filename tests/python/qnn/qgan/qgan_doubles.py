"""Recording stand-ins for the circuit function and the optimizers of the quantum GAN."""
import os

import numpy as np

from zazezad.optim.optimizer import Optimizer
from zazezad.qnn.qgan import gan_toolkit


class RecordingCircuit:
    """A circuit function that logs its arguments and answers like the default circuit;
    call number ``fail_at`` (counted from 1) raises; ``answer`` replaces the default circuit."""

    def __init__(self, fail_at=None, answer=None):
        self.calls = []
        self.fail_at = fail_at
        self.answer = gan_toolkit.qgenrator_cir if answer is None else answer

    def __call__(self, x, param, num_of_qubits, rep):
        self.calls.append((np.array(x, copy=True), np.array(param, copy=True), num_of_qubits, rep))
        if self.fail_at is not None and len(self.calls) == self.fail_at:
            raise RuntimeError("circuit failed")
        return self.answer(x, param, num_of_qubits, rep)


class RecordingOptimizer(Optimizer):
    """Logs ("name", "zero_grad" | "_step") into a shared list and keeps copies of the gradients
    seen at each step; ``on_step`` (optional) may change the parameters."""

    def __init__(self, params, name, log, on_step=None):
        super().__init__(params)
        self.name = name
        self.log = log
        self.on_step = on_step
        self.step_grads = []

    def zero_grad(self):
        self.log.append((self.name, "zero_grad"))
        super().zero_grad()

    def _step(self):
        self.log.append((self.name, "_step"))
        self.step_grads.append([p.grad.to_numpy() for p in self.params])
        if self.on_step is not None:
            self.on_step(self)


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, files in os.walk(root) for f in files)
