"""Rotosolve over a circuit layer's own weight vector, a parameter that requires grad: each
angle is set in closed form, wrapped into (-pi, pi], and the parameter stays the leaf it
was, so gradient training goes on after it."""
import numpy as np
import pytest

from circuit_layer_cases import CASES, loss_of, make_input, params_of, set_weights
from zazezad.optim import Rotosolve

# A term that outweighs the layer's outputs puts every angle's optimum near -pi/2 - 2.5,
# below -pi: each angle wraps.
PHASE, WEIGHT = 2.5, 5.0


def _one_weight_vector(case):
    params = params_of(case.build(case.rules[0]))
    return len(params) == 1 and len(params[0].shape) == 1


def _layer_and_input(case, rule):
    layer = case.build(rule)
    set_weights(layer)
    x = make_input(case, [case.batch + 1, *case.features], 0, 0, False)
    return layer, x


@pytest.mark.parametrize("case", [c for c in CASES if _one_weight_vector(c)], ids=lambda c: c.name)
def test_rotosolve_on_the_weights_of_a_layer_then_gradient_training(case):
    rule = case.rules[0]
    layer, x = _layer_and_input(case, rule)
    weights = params_of(layer)[0]

    def cost(params):
        return float(loss_of([layer(x)], (0,)).item()) + WEIGHT * float(np.sum(np.sin(params.to_numpy() + PHASE)))

    Rotosolve(max_iter=1).minimize(weights, cost)
    angles = weights.to_numpy()
    assert params_of(layer)[0] is weights and weights.requires_grad and not weights.nodes
    assert np.all(angles > -np.pi) and np.all(angles <= np.pi)
    # Unwrapped, every optimum would lie below -pi.
    assert np.all(angles > 0)

    loss_of([layer(x)], (0,)).backward()
    fresh, _ = _layer_and_input(case, rule)
    params_of(fresh)[0].copy_value_from(weights)
    loss_of([fresh(x)], (0,)).backward()
    np.testing.assert_allclose(weights.grad.to_numpy(), params_of(fresh)[0].grad.to_numpy(), rtol=1e-6, atol=1e-9)
    assert np.abs(weights.grad.to_numpy()).max() > 0
