"""Helpers shared by the layers: noise setup, convolution sizes and array adapters."""
import re

import numpy as np

__all__ = [
    "default_noise_config", "pair", "get_conv_outsize", "unwrap_padding",
    "validate_compatible_input", "validate_compatible_output", "validate_compatible_grad",
    "get_circuit_symbols", "bind_cirq_symbol", "merge_cirq_paramsolver",
]

_NOISY_ONE_QUBIT_GATES = ["X", "Y", "Z", "RX", "RY", "RZ"]
_NOISY_TWO_QUBIT_GATES = ["CNOT"]


def default_noise_config(machine, qubits):
    """Bit-flip Kraus noise with p = 0.01 on the common gates of ``machine``: one-qubit
    gates on each listed qubit, CNOT on every ordered pair of distinct listed qubits."""
    import verazara  # lazily: most users never touch a noisy machine
    model = verazara.NoiseModel.BITFLIP_KRAUS_OPERATOR
    qubits = list(qubits)
    pairs = [[a, b] for a in qubits for b in qubits if a is not b]
    for gate in _NOISY_ONE_QUBIT_GATES:
        machine.set_noise_model(model, [gate], 0.01, qubits)
    for gate in _NOISY_TWO_QUBIT_GATES:
        machine.set_noise_model(model, [gate], 0.01, pairs)


def pair(v):
    """``(v, v)`` for an int, else the two items of ``v`` as a tuple."""
    if isinstance(v, (int, np.integer)):
        return (v, v)
    items = tuple(v)
    if len(items) != 2:
        raise ValueError("pair expects an int or two values, got %r" % (v,))
    return items


def get_conv_outsize(size, k, s, p):
    """Output extent of a convolution of extent ``size``, kernel ``k``, stride ``s``, padding ``p``."""
    return (size + 2 * p - k) // s + 1


def unwrap_padding(arr, pad):
    """``arr`` without ``pad[0]`` rows and ``pad[1]`` columns on each side of its last two axes."""
    ph, pw = pair(pad)
    rows = slice(ph, arr.shape[-2] - ph) if ph else slice(None)
    cols = slice(pw, arr.shape[-1] - pw) if pw else slice(None)
    return arr[..., rows, cols]


def validate_compatible_input(arr):
    """One sample as an ndarray: 0-d becomes [1], a [1, n] row becomes [n]."""
    arr = np.asarray(arr)
    if arr.ndim == 0:
        return arr.reshape(1)
    if arr.ndim == 2 and arr.shape[0] == 1:
        return arr.reshape(-1)
    if arr.ndim > 2:
        raise ValueError("an input sample has at most 2 dimensions, got shape %s" % (list(arr.shape),))
    return arr


def validate_compatible_output(results, batched):
    """Per-sample results as a 2-D array: [n, 1] when batched, [1, n] otherwise."""
    arr = np.array(results)
    if arr.ndim == 0:
        return arr.reshape(1, 1)
    if arr.ndim == 1:
        return arr.reshape(-1, 1) if batched else arr.reshape(1, -1)
    return arr


def validate_compatible_grad(g):
    """An upstream gradient as a [B, M] host ndarray."""
    data = getattr(g, "data", g)
    if hasattr(data, "device") and not isinstance(data, np.ndarray):
        if data.device != 0:
            data = data.CPU()
        arr = np.array(data, copy=True)
    else:
        arr = np.array(data)
    if arr.ndim <= 1:
        return arr.reshape(1, -1)
    if arr.ndim > 2:
        return arr.reshape(arr.shape[0], -1)
    return arr


def _symbol_sort_key(name):
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", name)]


def get_circuit_symbols(circuit):
    """(parameter symbols, input symbols) of a circuit: names starting with "x" are inputs."""
    if hasattr(circuit, "param_symbols") and hasattr(circuit, "input_symbols"):
        return list(circuit.param_symbols), list(circuit.input_symbols)
    import cirq  # lazily: only circuits of that toolkit reach this
    symbols = sorted(cirq.parameter_names(circuit), key=_symbol_sort_key)
    inputs = [s for s in symbols if s.startswith("x")]
    params = [s for s in symbols if not s.startswith("x")]
    return params, inputs


def bind_cirq_symbol(values, symbols):
    """Symbol-to-value binding; ``{}`` for None."""
    if values is None:
        return {}
    return dict(zip(symbols, np.ravel(values)))


def merge_cirq_paramsolver(a, b):
    return {**a, **b}
