"""A classifier on the built-in simulator: two features written as rotation angles of two
wires, three trained rotations around a CNOT, and the expectation of Z on wire 1 as the
score, fitted with the mean squared error and Adam.

The points lie in the square [-1, 1]^2, at least 0.1 away from both axes, and are labelled
by quadrant: +1 where both coordinates have the same sign, -1 where they differ, so no
straight line separates the two classes. After training, new points are classified by
the sign of their score.
"""
import numpy as np

import zazezad.qnn.vqc as V
from zazezad.nn import MeanSquaredError, Module, ModuleList
from zazezad.optim import Adam
from zazezad.tensor import QTensor


def quadrant_points(seed, points):
    """``points`` points [points, 2], each coordinate of magnitude uniform in [0.1, 1] and
    of random sign, and their labels [points, 1]."""
    rng = np.random.default_rng(seed)
    x = rng.choice([-1.0, 1.0], (points, 2)) * rng.uniform(0.1, 1.0, (points, 2))
    labels = np.where(x[:, 0] * x[:, 1] > 0, 1.0, -1.0)
    return x.astype(np.float32), labels.astype(np.float32).reshape(points, 1)


class QuadrantClassifier(Module):
    def __init__(self, seed):
        super().__init__()
        self.machine = V.SimMachine(2)
        # Seeded start angles, so every run trains the same way.
        rng = np.random.default_rng(seed)

        def trained_ry(wire):
            start = QTensor([[rng.uniform(0.0, 2 * np.pi)]])
            return V.RY(has_params=True, trainable=True, wires=wire, init_params=start)
        self.circuit = ModuleList([trained_ry(0), trained_ry(1), V.CNOT(wires=[0, 1]), trained_ry(1)])

    def forward(self, x):
        """The scores [batch, 1] in [-1, 1] of the points ``x`` [batch, 2]."""
        # The embedding resets the machine only for several rows; a single row would act
        # on the state the last call left, so every call starts from |00> here.
        self.machine.reset_states(x.shape[0])
        V.VQC_AngleEmbedding(x * (np.pi / 2), [0, 1], self.machine, "Y")
        for gate in self.circuit:
            gate(q_machine=self.machine)
        return V.expval(self.machine, 1, V.PauliZ())


def train(epochs=100, seed=0, show=print):
    """Full-batch training on 64 points; returns the model and each epoch's loss."""
    x, labels = quadrant_points(seed, 64)
    model = QuadrantClassifier(seed)
    optimizer = Adam(model.parameters(), lr=0.1)
    loss_fn = MeanSquaredError()
    losses = []
    for epoch in range(epochs):
        optimizer.zero_grad()
        loss = loss_fn(QTensor(labels), model(QTensor(x)))
        loss.backward()
        optimizer.step()
        losses.append(float(loss.item()))
        if (epoch + 1) % 20 == 0:
            show("epoch %2d  loss %.4f" % (epoch + 1, losses[-1]))
    return model, losses


def accuracy(model, x, labels):
    """The share of points whose score has the sign of their label."""
    scores = model(QTensor(x)).to_numpy()
    return float(np.mean(np.sign(scores) == labels))


def main():
    model, _ = train()
    x, labels = quadrant_points(seed=11, points=200)
    print("accuracy on 200 new points: %.3f" % accuracy(model, x, labels))
    for point in ([0.5, 0.7], [-0.4, 0.6], [-0.8, -0.3]):
        score = model(QTensor([point])).item()
        print("point %-12s score %+.3f  class %+d" % (point, score, 1 if score > 0 else -1))


if __name__ == "__main__":
    main()
