"""The hybrid demo trains: its seeded loss falls well below where it starts."""
import pytest


@pytest.fixture
def demo(load_example):
    return load_example("hybrid_classifier")


def test_seeded_training_reduces_the_loss(demo):
    printed = []
    losses = demo.train(epochs=12, seed=7, show=printed.append)
    assert len(printed) == 12 and printed[0].startswith("epoch  1  loss ")
    assert losses[-1] < 0.7 * losses[0]


def test_the_two_clusters_are_balanced_and_one_hot(demo):
    x, y = demo.two_clusters(seed=3)
    assert x.shape == (16, 2) and y.shape == (16, 2)
    assert (y.sum(axis=1) == 1).all() and y.sum(axis=0).tolist() == [8, 8]
    assert (x[y[:, 0] == 1].mean(axis=0) < 0).all() and (x[y[:, 1] == 1].mean(axis=0) > 0).all()
