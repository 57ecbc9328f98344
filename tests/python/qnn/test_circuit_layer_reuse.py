"""One circuit layer called twice in one graph: each call's backward is that call's own.

Every case calls one layer on two inputs and compares the gradients with those of two
copies of the layer with the same weights, each called once, for a loss of both outputs
and of each output alone; the second input has the first's shape or another batch size."""
import numpy as np
import pytest

from circuit_layer_cases import CASES, loss_of, make_input, params_of, set_weights


def _grad(t):
    return None if t.grad is None else t.grad.to_numpy()


def _sum(a, b):
    if a is None:
        return b
    return a if b is None else a + b


def _run(case, rule, shapes, input_grad, terms, device, copies):
    layers = [case.build(rule) for _ in range(2 if copies else 1)]
    for layer in layers:
        set_weights(layer)
        if device:
            layer.toGPU(device)
    xs = [make_input(case, shape, which, device, input_grad) for which, shape in enumerate(shapes)]
    outputs = [layers[which % len(layers)](x) for which, x in enumerate(xs)]
    for y in outputs:
        assert y.device == device
    loss_of(outputs, terms).backward()
    weights = [_grad(p) for p in params_of(layers[0])]
    if copies:
        weights = [_sum(a, _grad(p)) for a, p in zip(weights, params_of(layers[1]))]
    return weights, [_grad(x) for x in xs]


def _input_grad_choices(case):
    if not case.input_grad:
        return (False,)
    return (True, False) if case.weights else (True,)


def _cases():
    for case in CASES:
        for where in ("host", "gpu") if case.gpu else ("host",):
            for rule in case.rules:
                for shape_name, first, second in case.sample_shapes():
                    # Without input nodes, the weights' nodes of the two calls run one after
                    # the other, where a Jacobian cache of the layer would serve the wrong call.
                    for input_grad in _input_grad_choices(case):
                        inputs = "inputs need grad" if input_grad else "weights only"
                        yield pytest.param(case, rule, (first, second), input_grad, where,
                                           id="-".join([case.name, rule, shape_name, inputs, where]))


@pytest.mark.parametrize("terms", [(0, 1), (0,), (1,)], ids=["both outputs", "first alone", "second alone"])
@pytest.mark.parametrize("case,rule,shapes,input_grad,where", list(_cases()))
def test_two_calls_give_the_gradients_of_two_copies(case, rule, shapes, input_grad, where, terms, request):
    device = request.getfixturevalue("gpu") if where == "gpu" else 0
    reused = _run(case, rule, shapes, input_grad, terms, device, copies=False)
    copied = _run(case, rule, shapes, input_grad, terms, device, copies=True)
    for got, want in zip(reused[0] + reused[1], copied[0] + copied[1]):
        assert (got is None) == (want is None)
        if want is not None:
            np.testing.assert_allclose(got, want, rtol=1e-5, atol=1e-6)
    assert any(g is not None and np.abs(g).max() > 0 for g in reused[0] + reused[1])


def _gpu_cases():
    for case in CASES:
        if case.gpu:
            for rule in case.rules:
                yield pytest.param(case, rule, id="-".join([case.name, rule]))


@pytest.mark.parametrize("case,rule", list(_gpu_cases()))
def test_a_layer_on_a_gpu_gives_the_host_results_on_the_input_device(case, rule, request):
    """Every circuit layer that takes a device: moved to a GPU with its input there, its
    output stays on that GPU and the values and gradients are the host's."""
    gpu = request.getfixturevalue("gpu")
    shape = [case.batch + 1, *case.features]
    results = []
    for device in (0, gpu):
        layer = case.build(rule)
        set_weights(layer)
        if device:
            layer.toGPU(device)
        x = make_input(case, shape, 0, device, case.input_grad)
        y = layer(x)
        assert y.device == device
        loss_of([y], (0,)).backward()
        assert all(p.grad is None or p.grad.device == device for p in params_of(layer))
        results.append([y.to_numpy()] + [_grad(p) for p in params_of(layer)] + [_grad(x)])
    for on_gpu, on_host in zip(results[1], results[0]):
        assert (on_gpu is None) == (on_host is None)
        if on_host is not None:
            np.testing.assert_allclose(on_gpu, on_host, rtol=1e-6, atol=1e-7)
