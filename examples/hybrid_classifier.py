"""A first hybrid model: a dense layer feeding a two-qubit circuit, trained to tell two
clusters of points apart.

The circuit encodes the dense layer's two outputs as rotation angles, entangles the
qubits, applies four trained rotations and reads out the two probabilities of qubit 0;
the model is fitted to one-hot labels with the mean squared error and Adam.
"""
import numpy as np

from verazara import CNOT, QProg, RY, RZ
from zazezad.nn import Linear, MeanSquaredError, Module
from zazezad.optim import Adam
from zazezad.qnn.hybridlayer import HybridLayer
from zazezad.qnn.measure import ProbsMeasure
from zazezad.tensor import QTensor
from zazezad.utils.initializer import set_random_seed


def circuit(input, param, qubits, cubits, machine):
    prog = QProg()
    prog << RY(qubits[0], input[0]) << RY(qubits[1], input[1])
    prog << CNOT(qubits[0], qubits[1])
    prog << RY(qubits[0], param[0]) << RY(qubits[1], param[1])
    prog << CNOT(qubits[1], qubits[0])
    prog << RZ(qubits[0], param[2]) << RY(qubits[0], param[3])
    return ProbsMeasure([0], prog, machine, qubits)


class HybridClassifier(Module):
    def __init__(self):
        super().__init__()
        self.dense = Linear(2, 2)
        self.quantum = HybridLayer(circuit, 4, "cpu", 2)

    def forward(self, x):
        return self.quantum(self.dense(x))


def two_clusters(seed, points=16):
    """``points`` points around (-1, -1) and (1, 1), half each, with their one-hot labels."""
    rng = np.random.default_rng(seed)
    labels = np.arange(points) % 2
    centres = np.where(labels[:, None] == 0, -1.0, 1.0)
    x = (centres + 0.4 * rng.standard_normal((points, 2))).astype(np.float32)
    return x, np.eye(2, dtype=np.float32)[labels]


def train(epochs=20, seed=7, show=print):
    """Full-batch training; returns each epoch's loss."""
    set_random_seed(seed)
    np.random.seed(seed)
    x, y = two_clusters(seed)
    model = HybridClassifier()
    optimizer = Adam(model.parameters(), lr=0.1)
    loss_fn = MeanSquaredError()
    losses = []
    for epoch in range(epochs):
        optimizer.zero_grad()
        loss = loss_fn(QTensor(y), model(QTensor(x)))
        loss.backward()
        optimizer.step()
        losses.append(float(loss.item()))
        show("epoch %2d  loss %.4f" % (epoch + 1, losses[-1]))
    return losses


if __name__ == "__main__":
    train()
