"""Adam, Adamax, Adadelta, RMSProp and Adagrad: values after each step, state, refusals."""
import numpy as np
import pytest

from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64, kint32
from zazezad.optim import Adadelta, Adagrad, Adam, Adamax, RMSProp
from zazezad.tensor import QTensor

MAKERS = {
    "adam": Adam,
    "amsgrad": lambda params, **kw: Adam(params, amsgrad=True, **kw),
    "adamax": Adamax,
    "adadelta": Adadelta,
    "rmsprop": RMSProp,
    "adagrad": Adagrad,
}
STATE_NAMES = {
    "adam": ["ms", "vs"], "amsgrad": ["ms", "vs", "max_vCap"], "adamax": ["ms", "vs"],
    "adadelta": ["E", "A"], "rmsprop": ["E"], "adagrad": ["G"],
}
STEP_NAMES = {
    "adam": "adam_step", "amsgrad": "adam_step", "adamax": "adam_max_step", "adadelta": "adam_delta_step",
    "rmsprop": "rmsprop_step", "adagrad": "adam_grad_step",
}
COMPLEX_OF = {kfloat32: kcomplex64, kfloat64: kcomplex128}


def tensor(values, dtype, device):
    return QTensor(np.array(values), dtype=dtype, device=device, requires_grad=True)


def set_grad(p, values, dtype=None):
    p.grad = QTensor(np.array(values), dtype=p.dtype if dtype is None else dtype, device=p.device)


def value(t):
    return t.to_numpy().reshape(-1)[0]


def snapshot(opt):
    """Everything a step may change: t, the parameter values and every state tensor."""
    states = {name: [s.to_numpy() for s in getattr(opt, name)]
              for names in STATE_NAMES.values() for name in names if hasattr(opt, name)}
    return opt.t, [p.to_numpy() for p in opt.params], states


def assert_unchanged(opt, before):
    t, params, states = snapshot(opt)
    assert t == before[0]
    for a, b in zip(params, before[1]):
        np.testing.assert_array_equal(a, b)
    assert states.keys() == before[2].keys()
    for name in states:
        for a, b in zip(states[name], before[2][name]):
            np.testing.assert_array_equal(a, b)


# (optimizer, gradient at each step, parameter after each step, state after the first step);
# the parameter starts at 1.0 and the defaults apply.
TRAJECTORIES = [
    ("adam", [1, 1, 1], [0.99, 0.98, 0.97], {"ms": 0.1, "vs": 0.001}),
    ("adam", [1, 0], [0.99, 0.98330], {}),
    ("amsgrad", [1, 0], [0.99, 0.98526], {"max_vCap": 1.0}),
    ("adam", [-2], [1.01], {"ms": -0.2, "vs": 0.004}),
    ("adam", [0], [1.0], {"ms": 0.0, "vs": 0.0}),
    ("adamax", [1, 1, 1], [0.99, 0.98, 0.97], {"ms": 0.1, "vs": 1.0}),
    ("adamax", [-1, -1], [1.01, 1.02], {"vs": 1.0}),
    ("adamax", [-2], [1.01], {"vs": 2.0}),
    ("adadelta", [1, 1], [0.99999, 0.99998], {"E": 0.01, "A": 1e-8}),
    ("adadelta", [0], [1.0], {"E": 0.0, "A": 0.0}),
    ("rmsprop", [1, 1], [0.9, 0.9 - 0.0709], {"E": 0.01}),
    ("adagrad", [1, 1], [0.99, 0.99 - 0.00707], {"G": 1.0}),
    ("adagrad", [1, 1, 1], [0.99, 0.99 - 0.01 / np.sqrt(2), 0.99 - 0.01 / np.sqrt(2) - 0.01 / np.sqrt(3)], {}),
]


@pytest.mark.parametrize("name, grads, expected, first_state", TRAJECTORIES)
def test_parameter_and_state_after_each_step(name, grads, expected, first_state, real_dtype, device):
    p = tensor([1.0], real_dtype, device)
    opt = MAKERS[name]([p])
    for step, (g, want) in enumerate(zip(grads, expected)):
        set_grad(p, [g])
        opt._step()
        assert opt.t == step + 1
        # The quoted values carry five significant digits.
        assert value(p) == pytest.approx(want, abs=5e-5 if name == "rmsprop" else 5e-6)
        if step == 0:
            for state, want_state in first_state.items():
                assert value(getattr(opt, state)[0]) == pytest.approx(want_state, rel=1e-4, abs=1e-12)
            kept = [getattr(opt, s)[0] for s in STATE_NAMES[name]]
    assert [getattr(opt, s)[0] for s in STATE_NAMES[name]] == kept
    assert p.device == device and p.dtype == real_dtype
    for s in kept:
        assert s.device == device and s.dtype == real_dtype


@pytest.mark.parametrize("name", ["adam", "adamax", "adadelta", "rmsprop", "adagrad"])
@pytest.mark.parametrize("grad", [1.0, 1j], ids=["real part", "imaginary part"])
def test_complex_gradient_moves_only_its_own_part(name, grad, real_dtype, device):
    real = tensor([1.0], real_dtype, device)
    z = tensor([1.0 + 1.0j], COMPLEX_OF[real_dtype], device)
    real_opt, opt = MAKERS[name]([real]), MAKERS[name]([z])
    for _ in range(2):
        set_grad(real, [1.0])
        set_grad(z, [grad])
        real_opt._step()
        opt._step()
    moved, kept = (z.to_numpy()[0].real, z.to_numpy()[0].imag)[::1 if grad == 1.0 else -1]
    assert moved == pytest.approx(value(real), abs=1e-7)
    assert kept == 1.0
    for s in STATE_NAMES[name]:
        state = getattr(opt, s)[0].to_numpy()[0]
        assert (state.imag if grad == 1.0 else state.real) == 0.0


@pytest.mark.parametrize("name", sorted(MAKERS))
def test_empty_params_creates_empty_state(name):
    opt = MAKERS[name]([])
    opt._step()
    assert opt.t == 1
    assert all(getattr(opt, s) == [] for s in STATE_NAMES[name])


@pytest.mark.parametrize("name", sorted(MAKERS))
def test_new_lr_applies_at_the_next_step(name, device):
    # The second move scales with lr alone: no rule feeds lr into its state.
    a, b = tensor([1.0], kfloat64, device), tensor([1.0], kfloat64, device)
    opt_a, opt_b = MAKERS[name]([a]), MAKERS[name]([b])
    moves = []
    for opt, p in ((opt_a, a), (opt_b, b)):
        set_grad(p, [0.5])
        opt._step()
        moves.append(value(p))
    assert moves[0] == moves[1]
    opt_b.lr = opt_b.lr * 3
    for opt, p in ((opt_a, a), (opt_b, b)):
        set_grad(p, [0.5])
        opt._step()
    assert moves[1] - value(b) == pytest.approx(3 * (moves[0] - value(a)), rel=1e-5)


@pytest.mark.parametrize("name", sorted(MAKERS))
@pytest.mark.parametrize("param_dtype, grad_dtype, message", [
    (kfloat32, kfloat64, "Not same data type of inputs for '{}'"),
    (kint32, kint32, "'{}' only supports float or complex."),
], ids=["float64 gradient on float32", "integer parameter"])
def test_native_refusals(name, param_dtype, grad_dtype, message, device):
    p = tensor([1], param_dtype, device)
    set_grad(p, [1], grad_dtype)
    opt = MAKERS[name]([p])
    with pytest.raises(RuntimeError, match="^Kelto runtimeError: " + message.format(STEP_NAMES[name])):
        opt._step()
    np.testing.assert_array_equal(p.to_numpy(), [1])


@pytest.mark.parametrize("name", sorted(MAKERS))
@pytest.mark.parametrize("steps_before", [0, 1])
def test_missing_gradient_changes_nothing(name, steps_before, device):
    first, second = tensor([1.0, 2.0], kfloat32, device), tensor([3.0], kfloat32, device)
    opt = MAKERS[name]([first, second])
    for _ in range(steps_before):
        set_grad(first, [1.0, 1.0])
        set_grad(second, [1.0])
        opt._step()
    set_grad(first, [1.0, 1.0])
    second.grad = None
    before = snapshot(opt)
    with pytest.raises(AttributeError, match="parameter 1 "):
        opt._step()
    assert_unchanged(opt, before)


@pytest.mark.parametrize("steps_before", [0, 1])
def test_amsgrad_refuses_a_complex_parameter_before_changing_anything(steps_before, real_dtype, device):
    real, z = tensor([1.0], real_dtype, device), tensor([1.0 + 1.0j], COMPLEX_OF[real_dtype], device)
    opt = Adam([real], amsgrad=True)
    set_grad(real, [1.0])
    for _ in range(steps_before):
        opt._step()
    opt.params.append(z)
    set_grad(z, [1.0])
    if steps_before:
        opt.t = 0  # the state is made anew, so the complex parameter takes part
    before = snapshot(opt)
    with pytest.raises(RuntimeError, match=r"^Kelto runtimeError: 'adam_step_with_grad' only supports float\.$"):
        opt._step()
    assert_unchanged(opt, before)
    opt.amsgrad = False
    opt._step()
    assert value(real) < 1.0 and z.to_numpy()[0].real < 1.0


@pytest.mark.parametrize("name", sorted(MAKERS))
@pytest.mark.parametrize("param_on_gpu", [False, True], ids=["gradient on gpu", "parameter on gpu"])
def test_gradient_on_another_device_changes_nothing(name, param_on_gpu, gpu):
    first = tensor([1.0], kfloat32, 0)
    second = tensor([2.0], kfloat32, gpu if param_on_gpu else 0)
    opt = MAKERS[name]([first, second])
    set_grad(first, [1.0])
    second.grad = QTensor(np.array([1.0]), dtype=kfloat32, device=0 if param_on_gpu else gpu)
    before = snapshot(opt)
    with pytest.raises(RuntimeError, match="^Kelto runtimeError: Not same device of inputs for '%s'.*parameter 1"
                       % STEP_NAMES[name]):
        opt._step()
    assert_unchanged(opt, before)


@pytest.mark.parametrize("name", sorted(MAKERS))
def test_parameter_appended_later_waits_for_a_reset(name):
    first, late = tensor([1.0], kfloat64, 0), tensor([1.0], kfloat64, 0)
    opt = MAKERS[name]([first])
    set_grad(first, [1.0])
    opt._step()
    opt.params.append(late)
    set_grad(late, [1.0])
    opt._step()
    assert value(late) == 1.0 and opt.t == 2
    opt.t = 0
    opt._step()
    assert value(late) < 1.0 and opt.t == 1
    assert all(len(getattr(opt, s)) == 2 for s in STATE_NAMES[name])


def test_amsgrad_switched_on_after_the_state_was_made_changes_nothing():
    p = tensor([1.0], kfloat64, 0)
    set_grad(p, [1.0])
    opt = Adam([p])
    opt._step()
    opt.amsgrad = True
    before = snapshot(opt)
    with pytest.raises(AttributeError, match="max_vCap"):
        opt._step()
    assert_unchanged(opt, before)
    opt.t = 0
    opt._step()
    assert opt.t == 1 and len(opt.max_vCap) == 1


@pytest.mark.parametrize("name, args, attributes", [
    ("adam", (0.1, 0.8, 0.99, 1e-6, True), {"beta1": 0.8, "beta2": 0.99, "epsilon": 1e-6, "amsgrad": True}),
    ("adamax", (0.1, 0.8, 0.99, 1e-6), {"beta1": 0.8, "beta2": 0.99, "epsilon": 1e-6}),
    ("adadelta", (0.1, 0.8, 1e-6), {"beta": 0.8, "epsilon": 1e-6}),
    ("rmsprop", (0.1, 0.8, 1e-6), {"beta": 0.8, "epsilon": 1e-6}),
    ("adagrad", (0.1, 1e-6), {"epsilon": 1e-6}),
])
def test_arguments_by_position_and_defaults(name, args, attributes):
    p = tensor([1.0], kfloat64, 0)
    opt = MAKERS[name]([p], *args)
    assert opt.lr == 0.1 and opt.t == 0 and opt.params == [p]
    assert {k: getattr(opt, k) for k in attributes} == attributes
    assert not any(hasattr(opt, s) for s in STATE_NAMES[name])
    assert MAKERS[name]([p]).lr == 0.01
    with pytest.raises(TypeError):
        MAKERS[name]([p], *args, 0.5, 0.5)


@pytest.mark.parametrize("cls", [Adam, Adamax, Adadelta, RMSProp, Adagrad])
def test_subclass_adds_only_init_and_step(cls):
    from zazezad.optim.optimizer import Optimizer
    assert cls.__bases__ == (Optimizer,) and type(cls) is type(Optimizer)
    assert {k for k in vars(cls) if not (k.startswith("__") and k != "__init__")} == {"__init__", "_step"}


@pytest.mark.parametrize("name", sorted(MAKERS))
def test_params_from_a_generator_are_walked_at_every_step(name):
    ps = [tensor([1.0], kfloat64, 0), tensor([2.0], kfloat64, 0)]
    opt = MAKERS[name](p for p in ps)
    for step in range(2):
        before = [value(p) for p in ps]
        opt.zero_grad()
        for p in ps:
            p.grad.data.fill_(1.0)
        opt._step()
        assert all(value(p) < b for p, b in zip(ps, before)), step
