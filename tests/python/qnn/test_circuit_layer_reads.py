"""What a circuit layer's backward reads, against writes made between its forward and its
backward.

Each case runs a layer, writes into its input, its output or its weights (or gives the
input a new shape), and runs the backward twice: with the write check switched off, which shows whether the write changed
the gradient, and with it on. The check must refuse exactly the writes that change the
gradient from the sound one (that of the forward's values; for a recorded write into
the output, that of the same write made out of place), and take every other write with
the sound gradient."""
import numpy as np
import pytest

from circuit_layer_cases import CASES, loss_of, make_input, params_of, set_weights
from recording_sites import in_circuit_layer, recording_sites, sites_reached, unreached_message
from zazezad.tensor import QTensor, _graph, no_grad

REFUSAL = "was changed in place after the forward"


def _corner(y):
    return (0,) * y.ndim


def _write_input(layer, x, y, case, device):
    with no_grad():
        x[...] = make_input(case, x.shape, 1, device, False)
    return y


def _reshape_input(layer, x, y, case, device):
    x.reshape_([x.size])
    return y


def _write_weights(layer, x, y, case, device):
    p = params_of(layer)[0]
    with no_grad():
        p[...] = QTensor(p.to_numpy() * 0.5 + 0.7, device=p.device)
    return y


def _write_output(layer, x, y, case, device):
    y[_corner(y)] = 0.0
    return y


def _write_output_without_grad(layer, x, y, case, device):
    with no_grad():
        y[_corner(y)] = 0.0
    return y


def _no_write(layer, x, y, case, device):
    return y


def _output_zeroed_out_of_place(layer, x, y, case, device):
    mask = np.ones(y.shape, y.to_numpy().dtype)
    mask[_corner(y)] = 0
    return y * QTensor(mask, device=y.device)


# target: (the write, the form whose gradient is the sound one)
WRITES = {
    "input": (_write_input, _no_write),
    "input given a new shape": (_reshape_input, _no_write),
    "weights": (_write_weights, _no_write),
    "output": (_write_output, _output_zeroed_out_of_place),
    "output under no_grad": (_write_output_without_grad, _no_write),
}


def _gradients(case, rule, device, input_grad, write, check=True):
    layer = case.build(rule)
    set_weights(layer)
    if device:
        layer.toGPU(device)
    x = make_input(case, [case.batch + 1, *case.features], 0, device, input_grad)
    y = write(layer, x, layer(x), case, device)
    previous = _graph.check_writes
    _graph.check_writes = check
    try:
        loss_of([y], (0,)).backward()
    finally:
        _graph.check_writes = previous
    tensors = params_of(layer) + [x]
    return [None if t.grad is None else t.grad.to_numpy().reshape(-1) for t in tensors]


def _same(got, want):
    return all((a is None) == (b is None) and (a is None or np.allclose(a, b, rtol=1e-6, atol=1e-9))
               for a, b in zip(got, want))


def _cases():
    for case in CASES:
        input_grads = (True, False) if case.input_grad and case.weights else (case.input_grad,)
        for target in WRITES:
            if target == "weights" and not case.weights:
                continue
            for where in ("host", "gpu") if case.gpu else ("host",):
                for rule in case.rules:
                    for input_grad in input_grads:
                        inputs = "inputs need grad" if input_grad else "weights only"
                        yield pytest.param(case, rule, target, input_grad, where,
                                           id="-".join([case.name, rule, target, inputs, where]))


@pytest.mark.parametrize("case,rule,target,input_grad,where", list(_cases()))
def test_the_backward_refuses_exactly_the_writes_that_change_its_gradient(case, rule, target, input_grad, where,
                                                                         request):
    device = request.getfixturevalue("gpu") if where == "gpu" else 0
    write, sound_form = WRITES[target]
    sound = _gradients(case, rule, device, input_grad, sound_form)
    unchecked = _gradients(case, rule, device, input_grad, write, check=False)
    if _same(unchecked, sound):
        assert _same(_gradients(case, rule, device, input_grad, write), sound)
    else:
        with pytest.raises(RuntimeError, match=REFUSAL):
            _gradients(case, rule, device, input_grad, write)


# The layers whose backward runs its circuits again on the input's values: a write into
# the input between the forward and the backward is refused whether or not it requires grad.
READ_THE_INPUT = ["HybridLayer", "NoiseHybridLayer", "HybridLayerWithQProg", "HybridLayerV2",
                  "HybridLayer_WITH_GRAD_DATA_PARALLED", "Quanvolution", "QFilter"]


@pytest.mark.parametrize("case", [c for c in CASES if c.name in READ_THE_INPUT], ids=lambda c: c.name)
def test_a_write_into_the_input_of_a_layer_that_reads_it_is_refused(case):
    for input_grad in {False, case.input_grad}:
        with pytest.raises(RuntimeError, match=REFUSAL):
            _gradients(case, case.rules[0], 0, input_grad, _write_input)


def test_the_table_reaches_every_circuit_layer_that_records_a_node():
    def run(case):
        layer = case.build(case.rules[0])
        x = make_input(case, [case.batch + 1, *case.features], 0, 0, case.input_grad)
        return lambda: layer(x)
    missing = {site for site in recording_sites() if in_circuit_layer(site)} - sites_reached(run(c) for c in CASES)
    assert not missing, unreached_message(missing)
