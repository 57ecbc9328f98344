"""The write check refuses a backward exactly where a write after the forward changes a
gradient it would compute. Derived by running: for every recorded operation of the
catalogue, every choice of operands that require grad and every operand and the
result, new values are written after the forward; with the check switched off the
gradients are compared with those of the run without the write, and with it on the
backward must refuse where (and only where) they differ."""
import itertools

import numpy as np
import pytest

from zazezad.tensor import QTensor, _graph, no_grad
from recorded_operations import OPERATIONS
from recording_sites import in_circuit_layer, recording_sites, sites_reached, unreached_message

RESULT = "result"
REFUSED = "changed in place after the forward"


@pytest.fixture(params=["host", "gpu"])
def device(request):
    return 0 if request.param == "host" else request.getfixturevalue("gpu")


def _floating(t):
    return t.to_numpy().dtype.kind in "fc"


def _rewritten(values):
    """Other values of the same kind: reordered (so an order or a position the forward
    took from them moves) and changed."""
    if values.dtype.kind == "b":
        return ~values
    flipped = np.flip(values.reshape(-1)).reshape(values.shape)
    return flipped if values.dtype.kind in "iu" else flipped * 1.5 + 0.25


def _write(t):
    key = (slice(None),) * t.ndim
    t[key] = QTensor(_rewritten(t.to_numpy()), device=t.device, dtype=t.dtype)


def _seed(y):
    rng = np.random.default_rng(21)
    values = rng.uniform(0.5, 1.5, y.shape)
    if y.to_numpy().dtype.kind == "c":
        values = values + 1j * rng.uniform(-1.5, -0.5, y.shape)
    return QTensor(values, device=y.device, dtype=y.dtype)


def _reshape(t):
    """A new shape of as many elements, in place."""
    t.reshape_([t.size] if t.ndim != 1 else [t.size, 1])


def _run(name, device, needing, target, change=_write):
    """The operands' gradients after a forward, the ``change`` of ``target`` (None:
    none) and a backward; an exception the backward raised instead."""
    operands, forward = OPERATIONS[name](device)
    for i, x in enumerate(operands):
        x.requires_grad = i in needing
    y = forward()
    if not y.nodes:
        return None  # these operands give the result no gradient
    if target == RESULT:
        with no_grad():
            change(y)
    elif target is not None:
        change(operands[target])
    try:
        y.backward(_seed(y))
    except Exception as error:  # noqa: BLE001 - any failure of the backward is an outcome
        return error
    return [None if operands[i].grad is None else operands[i].grad.to_numpy() for i in needing]


def _same(a, b):
    if isinstance(a, Exception) or isinstance(b, Exception):
        return False
    return all(x is None and y is None or x is not None and y is not None and np.array_equal(x, y, equal_nan=True)
               for x, y in zip(a, b))


def _choices(operands):
    floating = [i for i, x in enumerate(operands) if _floating(x)]
    return [set(c) for n in range(1, len(floating) + 1) for c in itertools.combinations(floating, n)]


@pytest.mark.parametrize("name", sorted(OPERATIONS))
def test_the_backward_refuses_exactly_the_writes_that_change_its_gradients(name, device, monkeypatch):
    operands, _ = OPERATIONS[name](device)
    wrong = []
    for needing in _choices(operands):
        clean = _run(name, device, needing, None)
        if clean is None:
            continue
        assert not isinstance(clean, Exception), clean
        for target in list(range(len(operands))) + [RESULT]:
            with monkeypatch.context() as unchecked:
                unchecked.setattr(_graph, "check_writes", False)
                changed = not _same(_run(name, device, needing, target), clean)
            outcome = _run(name, device, needing, target)
            refused = isinstance(outcome, RuntimeError) and REFUSED in str(outcome)
            if refused != changed:
                wrong.append("grads of %s, write into %s: %s" % (
                    sorted(needing), target, "refused, the gradients are the same" if refused
                    else "not refused, the gradients differ"))
    assert not wrong, "\n".join(wrong)


def _flat(grads):
    return grads if isinstance(grads, Exception) else [None if g is None else g.reshape(-1) for g in grads]


@pytest.mark.parametrize("name", sorted(OPERATIONS))
def test_a_new_shape_after_the_forward_leaves_the_gradients_as_they_were(name, device):
    operands, _ = OPERATIONS[name](device)
    needing = {i for i, x in enumerate(operands) if _floating(x)}
    clean = _flat(_run(name, device, needing, None))
    wrong = []
    for target in list(range(len(operands))) + [RESULT]:
        reshaped = _flat(_run(name, device, needing, target, _reshape))
        if not _same(reshaped, clean):
            outcome = reshaped if isinstance(reshaped, Exception) else "other gradients"
            wrong.append("%s reshaped: %s" % (target, outcome))
    assert not wrong, "\n".join(wrong)


# ---- the catalogue covers every place the package records a node (but the circuit
# layers outside the simulator, which have a table of their own)

def _catalogue_runs():
    for name in OPERATIONS:
        operands, forward = OPERATIONS[name](0)
        for x in operands:
            x.requires_grad = _floating(x)
        yield forward


def test_the_catalogue_reaches_every_call_that_records_a_node():
    sites = {site for site in recording_sites() if not in_circuit_layer(site)}
    missing = sites - sites_reached(_catalogue_runs())
    assert not missing, unreached_message(missing)
