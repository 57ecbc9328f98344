"""The optimizer update steps of _core.kelto, as the package optimizers call them."""
import numpy as np
import pytest

from zazezad import _core

kelto = _core.kelto
Tensor = _core.Tensor

P0 = np.array([1.0, -0.5, 2.0], dtype=np.float32)
G = np.array([0.5, -2.0, 0.25], dtype=np.float32)
LR = 0.1


def zeros_like(a):
    return Tensor(np.zeros_like(a))


def adam_first_step(amsgrad):
    p, g = Tensor(P0), Tensor(G)
    m, v, vmax = zeros_like(P0), zeros_like(P0), zeros_like(P0)
    kelto.Adamstep(p, g, LR, 0.9, 0.999, 1e-8, 1, m, v, vmax if amsgrad else None, amsgrad)
    return np.asarray(p), np.asarray(m), np.asarray(v)


@pytest.mark.parametrize("amsgrad", [False, True])
def test_adam_first_step_moves_by_lr_times_sign(amsgrad):
    p, m, v = adam_first_step(amsgrad)
    np.testing.assert_allclose(m, 0.1 * G, rtol=1e-6)
    # 1 - beta2 is taken in single precision.
    np.testing.assert_allclose(v, (np.float32(1) - np.float32(0.999)) * G * G, rtol=1e-6)
    np.testing.assert_allclose(p, P0 - LR * G / np.sqrt(G * G + 1e-8), rtol=1e-6)


def test_amsgrad_without_maxvcap_is_a_type_error():
    p, g, m, v = Tensor(P0), Tensor(G), zeros_like(P0), zeros_like(P0)
    with pytest.raises(TypeError):
        kelto.Adamstep(p, g, LR, 0.9, 0.999, 1e-8, 1, m, v, None, True)
    np.testing.assert_array_equal(np.asarray(p), P0)


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda p, g, s: kelto.SGDstep(p, g, LR, s[0], 0.9, True), lambda: P0 - 1.9 * LR * G),
        (lambda p, g, s: kelto.AdamGradStep(p, g, LR, 1e-8, s[0]), lambda: P0 - LR * G / np.sqrt(G * G + 1e-8)),
        (
            lambda p, g, s: kelto.RmsPropStep(p, g, LR, 0.9, 1e-8, s[0]),
            lambda: P0 - LR * G / (np.sqrt(0.1 * G * G) + 1e-8),
        ),
        (
            lambda p, g, s: kelto.AdamMaxStep(p, g, LR, 0.9, 0.999, 1e-8, 1, s[0], s[1]),
            lambda: P0 - LR * G / (np.abs(G) + 1e-8),
        ),
        (
            lambda p, g, s: kelto.AdamDeltaStep(p, g, LR, 0.9, 1e-6, s[0], s[1]),
            lambda: P0 - LR * np.sqrt(1e-6) * G / np.sqrt(0.1 * G * G + 1e-6),
        ),
    ],
    ids=["SGDstep", "AdamGradStep", "RmsPropStep", "AdamMaxStep", "AdamDeltaStep"],
)
def test_first_step_from_zero_state(call, expected):
    p, g = Tensor(P0), Tensor(G)
    call(p, g, [zeros_like(P0), zeros_like(P0)])
    np.testing.assert_allclose(np.asarray(p), expected(), rtol=1e-5)


def test_complex_parameter_updates_as_its_float_pair():
    pc = np.array([1 - 0.5j, 2 + 0.3j], dtype=np.complex64)
    gc = np.array([0.5 - 2j, 0.25 + 3j], dtype=np.complex64)
    pr, gr = pc.view(np.float32).reshape(2, 2), gc.view(np.float32).reshape(2, 2)
    p_c, p_r = Tensor(pc), Tensor(pr)
    states_c = [zeros_like(pc), zeros_like(pc)]
    states_r = [zeros_like(pr), zeros_like(pr)]
    kelto.AdamMaxStep(p_c, Tensor(gc), LR, 0.9, 0.999, 1e-8, 1, *states_c)
    kelto.AdamMaxStep(p_r, Tensor(gr), LR, 0.9, 0.999, 1e-8, 1, *states_r)
    np.testing.assert_array_equal(np.asarray(p_c).view(np.float32).reshape(2, 2), np.asarray(p_r))


@pytest.mark.parametrize(
    "name, keywords",
    [
        ("Adamstep", ["params", "grad", "lr", "beta1", "beta2", "epsilon", "t", "mT", "vT", "maxvcap", "if_amsgrad"]),
        ("SGDstep", ["param", "grad", "lr", "mT", "momentum", "nesterov"]),
        ("AdamDeltaStep", ["param", "grad", "lr", "beta", "espilon", "mT", "aT"]),
        ("AdamGradStep", ["param", "grad", "lr", "espilon", "mT"]),
        ("AdamMaxStep", ["param", "grad", "lr", "beta1", "beta2", "espilon", "t", "mT", "vT"]),
        ("RmsPropStep", ["param", "grad", "lr", "beta", "espilon", "mT"]),
    ],
)
def test_keywords_as_spelt(name, keywords):
    p, g = Tensor(P0), Tensor(G)
    values = {
        "params": p, "param": p, "grad": g, "lr": LR, "beta1": 0.9, "beta2": 0.999, "beta": 0.9,
        "epsilon": 1e-8, "espilon": 1e-8, "t": 1, "mT": zeros_like(P0), "vT": zeros_like(P0),
        "aT": zeros_like(P0), "maxvcap": None, "if_amsgrad": False, "momentum": 0.0, "nesterov": False,
    }
    getattr(kelto, name)(**{k: values[k] for k in keywords})
    assert not np.array_equal(np.asarray(p), P0)
    # The other spelling of the small constant (or of the parameter) is refused.
    swapped = {"epsilon": "espilon", "espilon": "epsilon", "params": "param", "param": "params"}
    wrong = [swapped.get(k, k) for k in keywords]
    with pytest.raises(TypeError):
        getattr(kelto, name)(**{k: values.get(k, p) for k in wrong})


def test_native_refusal_reaches_python_as_runtime_error():
    p = Tensor(np.array([1, 2], dtype=np.int32))
    m = Tensor(np.zeros(2, dtype=np.int32))
    with pytest.raises(RuntimeError, match=r"^Kelto runtimeError: 'sgd_step' only supports float or complex\.$"):
        kelto.SGDstep(p, p, LR, m, 0.9, False)
    with pytest.raises(TypeError):
        kelto.SGDstep(None, p, LR, m, 0.9, False)
