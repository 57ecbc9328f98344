"""A NumPy replay of the simple recurrent layers, for comparing with the package's."""
import numpy as np

ACTIVATIONS = {"tanh": np.tanh, "relu": lambda z: np.maximum(z, 0)}


def layer_weights(layer):
    """The layer's parameters as arrays, grouped per layer and direction."""
    flat = [w.to_numpy() for w in layer._flat_weights]
    size = 4 if layer.use_bias else 2
    return [flat[i:i + size] for i in range(0, len(flat), size)]


def run_direction(x, h, group, act, reverse=False):
    """States after each step of x [T, B, F] from h [B, H], in time order."""
    w_ih, w_hh = group[0], group[1]
    b = group[2] + group[3] if len(group) == 4 else 0.0
    steps = range(x.shape[0] - 1, -1, -1) if reverse else range(x.shape[0])
    states = [None] * x.shape[0]
    for t in steps:
        h = act(x[t] @ w_ih + h @ w_hh + b)
        states[t] = h
    return np.stack(states), h


def rnn(layer, x, h0):
    """(out [T, B, D * H], hn [L * D, B, H]) of time-major x [T, B, F]."""
    act = ACTIVATIONS[layer.mode]
    groups = layer_weights(layer)
    directions = layer.num_directions
    hn = []
    for k in range(layer.num_layers):
        outs = []
        for d in range(directions):
            i = k * directions + d
            states, last = run_direction(x, h0[i], groups[i], act, reverse=d == 1)
            outs.append(states)
            hn.append(last)
        x = np.concatenate(outs, axis=2)
    return x, np.stack(hn)
