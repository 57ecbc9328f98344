import os
import subprocess
import sys

import numpy as np
import pytest

from zazezad.nn import Parameter
from zazezad.qnn.opt import Gradient_Prune_Instance
from zazezad.tensor import QTensor
from zazezad.utils.initializer import set_random_seed


def with_grad(values, grad):
    p = Parameter([len(values)], initializer=lambda shape: np.array(values, dtype=np.float64))
    p.grad = QTensor(np.array(grad, dtype=np.float32))
    return p


def snapshot(pruner):
    out = {}
    for name, value in vars(pruner).items():
        out[name] = value.to_numpy().tolist() if isinstance(value, QTensor) else value
    return out


def test_new_instance():
    pruner = Gradient_Prune_Instance(3)
    assert snapshot(pruner) == {
        "param_num": 3, "is_accumulation": True, "accumulation_steps": 0,
        "sum_abs_grad": pytest.approx([0.01] * 3), "last_abs_grad": [0.0] * 3,
        "mask_of_shift_parmams": [0.0] * 3, "accumulation_window_size": 4, "pruning_window_size": 2,
        "count1": 0, "count2": 0, "pruning_steps": 0, "sampling_ratio": 0.5}


# call: (is_accumulation, accumulation_steps, pruning_steps, kept entries, count1) after the call
CYCLE = [
    (1, True, 1, 0, 10, 0),
    (2, True, 2, 0, 10, 0),
    (3, True, 3, 0, 10, 0),
    (4, False, 0, 0, 10, 0),
    (5, False, 0, 1, 5, 5),
    (6, True, 0, 0, 5, 10),
    (7, True, 1, 0, 10, 10),
]


def test_one_cycle_of_accumulation_and_pruning():
    set_random_seed(123)
    pruner = Gradient_Prune_Instance(10)
    rows = []
    sums = np.full(10, 0.01)
    last = np.zeros(10)
    for call in range(1, 8):
        grads = (np.arange(10) - 4.5) * call * 0.1  # non-zero, distinct, both signs
        params = [with_grad([0.0] * 6, grads[:6]), with_grad([0.0] * 4, grads[6:])]
        pruner.step(params)
        after = np.concatenate([p.grad.to_numpy() for p in params])
        mask = pruner.mask_of_shift_parmams.to_numpy()
        kept = mask == 1
        rows.append((call, pruner.is_accumulation, pruner.accumulation_steps, pruner.pruning_steps,
                     int(kept.sum()), pruner.count1))
        assert set(mask.tolist()) <= {0.0, 1.0}
        np.testing.assert_allclose(after[kept], grads[kept], rtol=1e-6)
        assert (after[~kept] == 0).all()
        np.testing.assert_allclose(pruner.last_abs_grad.to_numpy(), np.abs(after), rtol=1e-6)
        assert pruner.count2 == 10 * call
        # Accumulation adds what the previous call recorded; the 6th call resets the weights.
        if call <= 4 or call == 7:
            sums = sums + last
        elif call == 6:
            sums = np.full(10, 0.01)
        np.testing.assert_allclose(pruner.sum_abs_grad.to_numpy(), sums, rtol=1e-5)
        last = np.abs(after)
    assert rows == CYCLE


def test_pruning_samples_in_proportion_to_accumulated_magnitudes():
    set_random_seed(7)
    pruner = Gradient_Prune_Instance(10)
    heavy = np.array([0, 0, 1000, 0, 1000, 0, 1000, 1000, 0, 1000], dtype=np.float64)
    for _ in range(5):
        pruner.step([with_grad([0.0] * 10, heavy)])
    kept = pruner.mask_of_shift_parmams.to_numpy() == 1
    assert kept.tolist() == (heavy > 0).tolist()


def test_flat_indices_run_across_parameters():
    pruner = Gradient_Prune_Instance(5, accumulation_window_size=1)
    pruner.step([with_grad([0.0] * 3, [1, 2, 3]), with_grad([0.0] * 2, [4, 5])])
    assert pruner.last_abs_grad.to_numpy().tolist() == [1, 2, 3, 4, 5]


@pytest.mark.parametrize("param_num, ratio, kept", [(10, 1, 10), (1, 0.5, 0), (10, 0.25, 2)])
def test_sample_counts(param_num, ratio, kept):
    pruner = Gradient_Prune_Instance(param_num, prune_ratio=ratio, accumulation_window_size=1)
    grads = np.arange(1.0, param_num + 1)
    pruner.step([with_grad([0.0] * param_num, grads)])
    params = [with_grad([0.0] * param_num, grads)]
    pruner.step(params)
    after = params[0].grad.to_numpy()
    assert int((after != 0).sum()) == kept and pruner.count1 == param_num - kept


def test_zero_dimensional_parameter_is_one_entry():
    scalar = QTensor(np.array(0.0))
    scalar.grad = QTensor(np.array(-2.0))
    pruner = Gradient_Prune_Instance(3, prune_ratio=0.0, accumulation_window_size=1)
    pruner.step([scalar, with_grad([0.0] * 2, [4, 5])])
    assert pruner.last_abs_grad.to_numpy().tolist() == [2.0, 4.0, 5.0]
    pruner.step([scalar, with_grad([0.0] * 2, [4, 5])])
    assert scalar.grad.to_numpy().tolist() == 0.0 and pruner.count1 == 3


def test_one_shot_iterator_is_masked_like_a_list():
    outcomes = []
    for make in (list, iter):
        set_random_seed(99)
        pruner = Gradient_Prune_Instance(4, accumulation_window_size=1)
        pruner.step(make([with_grad([0.0] * 4, [1, 2, 3, 4])]))
        params = [with_grad([0.0] * 4, [1, 2, 3, 4])]
        pruner.step(make(params))
        outcomes.append((params[0].grad.to_numpy().tolist(), snapshot(pruner)))
    assert outcomes[0] == outcomes[1]
    assert outcomes[0][1]["count1"] == 2


def two_dimensional():
    p = Parameter([2, 2], initializer=lambda shape: np.zeros(shape))
    p.grad = QTensor(np.ones((2, 2)))
    return p


def without_grad():
    return Parameter([4], initializer=lambda shape: np.zeros(shape))


@pytest.mark.parametrize("make_params, error, message", [
    (lambda: [two_dimensional()], ValueError, "^GBP algo only accpet 1 dim parameters as input$"),
    (lambda: [with_grad([0.0] * 3, [1, 2, 3])], AssertionError, None),
    (lambda: [with_grad([0.0] * 5, [1, 2, 3, 4, 5])], AssertionError, None),
    (lambda: [with_grad([0.0], [1.0]), without_grad()], AttributeError, r"cur_params\[1\]"),
])
@pytest.mark.parametrize("calls_before", [0, 4])
def test_a_refused_call_changes_nothing(make_params, error, message, calls_before):
    pruner = Gradient_Prune_Instance(4)
    for _ in range(calls_before):
        pruner.step([with_grad([0.0] * 4, [1, 2, 3, 4])])
    before = snapshot(pruner)
    params = make_params()
    grads = [None if p.grad is None else p.grad.to_numpy().tolist() for p in params]
    with pytest.raises(error, match=message):
        pruner.step(params)
    assert snapshot(pruner) == before
    assert [None if p.grad is None else p.grad.to_numpy().tolist() for p in params] == grads


def test_count_mismatch_is_refused_without_assertions():
    code = ("import numpy as np\n"
            "from zazezad.nn import Parameter\n"
            "from zazezad.tensor import QTensor\n"
            "from zazezad.qnn.opt import Gradient_Prune_Instance\n"
            "p = Parameter([3])\n"
            "p.grad = QTensor(np.ones(3))\n"
            "pruner = Gradient_Prune_Instance(4)\n"
            "try:\n"
            "    pruner.step([p])\n"
            "except AssertionError:\n"
            "    print('refused', pruner.accumulation_steps, pruner.count2, p.grad.to_numpy().tolist())\n")
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
    out = subprocess.run([sys.executable, "-O", "-c", code], cwd=root, capture_output=True, text=True,
                         env=dict(os.environ, PYTHONPATH=root))
    assert out.stdout.strip() == "refused 0 0 [1.0, 1.0, 1.0]", out.stderr
