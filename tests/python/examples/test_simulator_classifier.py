"""The simulator classifier example learns the quadrant labels, and its model scores a
point given alone as it does inside a batch."""
import re

import numpy as np
import pytest

from zazezad.tensor import QTensor


@pytest.fixture(scope="module")
def example(load_example):
    return load_example("simulator_classifier")


@pytest.fixture(scope="module")
def trained(example):
    printed = []
    model, losses = example.train(show=printed.append)
    return model, losses, printed


def test_the_points_are_labelled_by_quadrant_away_from_the_axes(example):
    x, labels = example.quadrant_points(seed=3, points=400)
    assert x.shape == (400, 2) and labels.shape == (400, 1)
    assert (np.abs(x) >= 0.1).all() and (np.abs(x) <= 1.0).all()
    assert (labels[:, 0] == np.sign(x[:, 0]) * np.sign(x[:, 1])).all()
    assert 150 < (labels == 1).sum() < 250


def test_seeded_training_learns_the_quadrants(example, trained):
    model, losses, printed = trained
    assert len(losses) == 100 and losses[-1] < 0.5 * losses[0]
    assert len(printed) == 5 and printed[-1].startswith("epoch 100  loss ")
    x, labels = example.quadrant_points(seed=11, points=200)
    assert example.accuracy(model, x, labels) >= 0.95


def test_points_scored_one_at_a_time_match_the_batch(example, trained):
    model = trained[0]
    x, _ = example.quadrant_points(seed=4, points=6)
    batch = model(QTensor(x)).to_numpy()
    alone = np.concatenate([model(QTensor(x[[k]])).to_numpy() for k in range(len(x))])
    assert alone.shape == (6, 1)
    np.testing.assert_allclose(alone, batch, rtol=0, atol=1e-6)


def test_the_demo_run_reports_its_accuracy_and_classes(example, capsys):
    example.main()
    out = capsys.readouterr().out
    accuracy = float(re.search(r"accuracy on 200 new points: (\S+)", out).group(1))
    assert accuracy >= 0.95
    shown = re.findall(r"^point \[(\S+), (\S+)\] .* class ([+-]1)$", out, re.M)
    assert shown
    for x0, x1, label in shown:
        assert int(label) == np.sign(float(x0) * float(x1))
