"""Read-outs of the built-in simulator's batched state: probabilities and marginals,
expectation values and variances, Pauli sums, reduced density matrices, purity,
von Neumann entropy and mutual information.

Everything is a tensor operation on the state, so every result is differentiable in
the gate angles that produced it. Measurements in another basis apply the observable's
diagonalizing gates to the machine and leave it rotated (only the list form of
``MeasureAll`` puts the state back)."""
import numbers
from typing import Union, List

from .simmachine import SimMachine, checked_machine, missing_wire
from .gate_ops import Observable
from zazezad._core import kelto as _kelto
from zazezad.tensor import tensor, QTensor
from zazezad.tensor._graph import needs_grad
from zazezad.tensor._op import fused
from zazezad.nn import Module
import numpy as np
from .gatecircuit import I, op_name_dict
from .utils import (morvex_paulisum_str_parse, vqc_paulisum_str_parse, C_DTYPE, Z_DTYPE, wire_list,
                    unique_wires, checked_type, checked_wire_list)
from .gate_matrices import COMPLEX_2_FLOAT
from zazezad.dtype import kcomplex128, kcomplex64, kfloat32, kfloat64

__all__ = [
    "marginal_prob", "probs", "Probability", "expval", "MeasureAll", "VQC_Purity", "VQC_VarMeasure",
    "VQC_DensityMatrixFromQstate", "VQC_DensityMatrix", "VQC_Mutal_Info", "VQC_VN_Entropy",
]

_PAULI_SUM_FORMS = ("obs should be like {'wires': [0,  1]," + " " * 37
                    + "'observables': ['x', 'i'],'coefficient':[0.23,-3.5]} or {'X0': 0.23}")


def _remember_machine(layer, q_machine):
    # A plain reference: the measured machine is no sub-module of the layer, so its
    # buffers never enter the layer's (or its model's) state_dict.
    object.__setattr__(layer, "q_machine", q_machine)


def _get_batch_size(tensor, expected_shape, expected_size):
    """The batch size of ``tensor`` against one unbatched item of ``expected_shape``
    (``expected_size`` elements), or None when the tensor is one unbatched item."""
    size = tensor.numel()
    if tensor.ndim > len(expected_shape) or size > expected_size:
        return size // expected_size
    return None


def _check_measured_wires(wires, num_wires):
    """Listed wires must be distinct wire numbers of the state, else the marginal would
    read outside its axes or sum one wire twice."""
    for w in wires:
        if not isinstance(w, numbers.Integral) or not 0 <= w < num_wires:
            raise ValueError("measured wires should be ints in 0 ~ " + str(num_wires - 1) + ", got " + str(wires))
    if len(set(wires)) != len(wires):
        raise ValueError("measured wires should be distinct, got " + str(wires))


def _checked_num_wires(num_wires, values, owner):
    """``num_wires`` when the tensor ``values`` has room for a state of that many wires
    (2**num_wires entries a sample), refused before 2**num_wires is computed."""
    checked_type(num_wires, numbers.Integral, owner, "num_wires", "a whole number of wires")
    size = values.numel()
    most = size.bit_length() - 1
    if not 0 <= num_wires <= most:
        raise ValueError("%s: num_wires %d does not fit a tensor of %d entries, which holds 0 to %d wires"
                         % (owner, num_wires, size, most))
    return num_wires


def _wire_axes(num_wires, summed_wires):
    """The probabilities' shape with one axis per run of consecutive kept or summed
    wires, and the positions of the summed runs: one reduction per run instead of one
    per summed wire, and few axes however many wires the state has."""
    shape, summed = [], []
    for w in range(num_wires):
        is_summed = w in summed_wires
        if w > 0 and is_summed == (w - 1 in summed_wires):
            shape[-1] *= 2
            continue
        if is_summed:
            summed.append(len(shape))
        shape.append(2)
    return shape, summed


def marginal_prob(prob, num_wires, wires):
    """The probabilities of the listed ``wires`` out of the full probabilities ``prob``
    ([batch, 2**num_wires] or [2**num_wires]); the first listed wire is the most
    significant bit of the result's index, whatever the order of the list: for [2, 0, 1]
    entry 4 b2 + 2 b0 + b1 holds the probability of wire 2 reading b2, wire 0 b0 and
    wire 1 b1. ``wires`` None returns ``prob`` itself.

    :param prob: real probabilities over the basis states, wire 0 most significant
    :param num_wires: the number of wires of the state
    :param wires: a list of distinct wires, or None
    :return: [batch, 2**len(wires)], or [2**len(wires)] unbatched
    """
    if wires is None:
        return prob
    checked_type(prob, QTensor, "marginal_prob", "prob", "a QTensor of probabilities")
    _checked_num_wires(num_wires, prob, "marginal_prob")
    _check_measured_wires(checked_wire_list(wires, "marginal_prob", "wires"), num_wires)
    dim = 2 ** num_wires
    batch_size = _get_batch_size(prob, (dim,), dim)
    return fused("marginal_prob", lambda: _probabilities_apply(prob, wires, (kfloat32, kfloat64)),
                 lambda: _wire_probabilities(prob, batch_size, wires),
                 lambda: _marginal_by_sums(prob, num_wires, wires, batch_size))


# The most axes an engine tensor holds.
_ENGINE_AXES = _kelto.MAX_AXES


def _sum_runs(prob, shape, summed, batch_size):
    """``prob`` with the runs at positions ``summed`` of ``shape`` (one axis per run of
    wires) summed out, flat after the batch axis.

    Up to the engine's axis limit one sum takes every summed run; past it the trailing
    runs are summed first, their kept wires becoming one run, until the rest fit."""
    lead = [] if batch_size is None else [batch_size]
    flat_shape = tuple(lead) + (-1,)
    runs = [(extent, position in summed) for position, extent in enumerate(shape)]
    while len(lead) + len(runs) > _ENGINE_AXES:
        # The head stays one axis, so the tail takes every other one.
        split = len(runs) - (_ENGINE_AXES - len(lead) - 1)
        head, tail = runs[:split], runs[split:]
        head_size = int(np.prod([extent for extent, _ in head], dtype=np.int64))
        offset = len(lead) + 1
        staged = tensor.reshape(prob, lead + [head_size] + [extent for extent, _ in tail])
        prob = tensor.reshape(tensor.sums(staged, tuple(offset + k for k, (_, s) in enumerate(tail) if s)),
                              flat_shape)
        kept = int(np.prod([extent for extent, s in tail if not s], dtype=np.int64))
        if head[-1][1] or kept == 1:
            runs = head + ([] if kept == 1 else [(kept, False)])
        else:
            runs = head[:-1] + [(head[-1][0] * kept, False)]
    prob = tensor.reshape(prob, lead + [extent for extent, _ in runs])
    axes = tuple(len(lead) + k for k, (_, s) in enumerate(runs) if s)
    return tensor.reshape(tensor.sums(prob, axes), flat_shape)


def _marginal_by_sums(prob, num_wires, wires, batch_size):
    """The op sequence of ``marginal_prob``: one sum per run of summed wires (staged to
    stay within the engine's axis limit), then the listed order by a gather."""
    unique = unique_wires(wires, np.arange(num_wires).tolist())
    shape, summed = _wire_axes(num_wires, unique)
    prob = _sum_runs(prob, shape, summed, batch_size)
    # The sum keeps the wires ascending; reorder so the listed order decides the bits:
    # result bit of listed wire m (k - 1 - m) from its bit among the ascending wires,
    # one bit at a time, so no table of every outcome's bits is made.
    k = len(wires)
    outcome = np.arange(2 ** k, dtype=np.int64)
    perm = np.zeros(2 ** k, dtype=np.int64)
    for rank, m in enumerate(np.argsort(wires)):
        perm |= ((outcome >> (k - 1 - m)) & 1) << (k - 1 - rank)

    def _gather(array, indices, axis=0):
        indices = QTensor(indices)
        return array[:, indices] if axis == 1 else array[indices]
    return _gather(prob, perm, axis=0 if batch_size is None else 1)


def probs(q_state, num_wires, wires):
    """Probabilities of the basis states of ``wires`` for every sample of ``q_state``.

    :param q_state: a state [batch, 2, ..., 2] (or any shape of batch * 2**num_wires
        amplitudes), or one unbatched state
    :param num_wires: the number of wires of the state
    :param wires: a wire, a list of distinct wires (first listed most significant, so
        [2, 0, 1] orders the result by wire 2, then 0, then 1), or None for all wires in
        basis order
    :return: real [batch, 2**k], or [2**k] for an unbatched state

    Example::

        from zazezad.qnn.vqc import SimMachine, hadamard, probs
        qm = SimMachine(3)
        hadamard(q_machine=qm, wires=1)
        probs(qm.states, 3, [1])  # [[0.5, 0.5]]
    """
    checked_type(q_state, QTensor, "probs", "q_state", "a QTensor state")
    dim = 2 ** _checked_num_wires(num_wires, q_state, "probs")
    wires = wire_list(wires)
    batch_size = _get_batch_size(q_state, [2] * num_wires, dim)
    listed = list(range(num_wires)) if wires is None else wires

    def one_pass():
        _check_measured_wires(listed, num_wires)
        return _wire_probabilities(q_state, batch_size, listed)

    def from_squares():
        flat_state = tensor.reshape(q_state, (dim,) if batch_size is None else (batch_size, dim))
        # Products, not powers: re * re + im * im are the engine pass's bits.
        real_state = tensor.real(flat_state)
        imag_state = tensor.imag(flat_state)
        return marginal_prob(real_state * real_state + imag_state * imag_state, num_wires, wires)
    return fused("probs", lambda: _probabilities_apply(q_state, listed, (kcomplex64, kcomplex128)), one_pass,
                 from_squares)


def _probabilities_apply(values, wires, dtypes):
    """Whether the engine's one-pass probabilities serve: values of the given dtypes
    and at least one wire (any number of them, on either device)."""
    return len(wires) > 0 and values.dtype in dtypes


def _wire_probabilities(values, batch_size, wires):
    """The native probabilities of ``wires`` from amplitudes or probabilities ``values``
    in one engine pass, [batch_size, 2**k] (or [2**k] when ``batch_size`` is None), and
    their gradient link. The engine reads ``values`` as its rows in place, so a state is
    never copied into rows first."""
    rows = 1 if batch_size is None else batch_size
    wires = [int(w) for w in wires]
    data = values.data
    native = _kelto.wire_probabilities(data, wires, rows)
    if batch_size is None:
        native.reshape_([native.shape[-1]])
    return native, [(values, lambda g: _kelto.wire_probabilities_grad(g, data, wires, rows),
                    # Sums of probabilities read no values; squares of amplitudes do.
                    (data,) if data.dtype in (kcomplex64, kcomplex128) else ())]


class Probability(Module):
    """Layer of the probabilities of ``wires`` (an int, a list, or None for all wires)
    of a SimMachine's states, [batch, 2**k]; the first listed wire is the most
    significant bit of the result's index (see ``marginal_prob``).

    Example::

        from zazezad.qnn.vqc import SimMachine, Probability
        qm = SimMachine(4)
        qm.reset_states(2)
        Probability(wires=1)(q_machine=qm)  # [[1, 0], [1, 0]]
    """

    def __init__(self, wires=None):
        super().__init__()
        self.wires = wires
        _remember_machine(self, None)

    def forward(self, q_machine: SimMachine):
        checked_machine(q_machine, "Probability")
        _remember_machine(self, q_machine)
        return probs(q_machine.states, q_machine.num_wires, self.wires)

    def __call__(self, *args, **kwargs):
        return self.forward(*args, **kwargs)


def expval(q_machine: SimMachine, wires: Union[int, List[int]], observables: Union[Observable, List[Observable]]):
    """Expectation values of one-wire observables, one per wire, for every sample.

    Every observable's diagonalizing gates are applied to the machine first (they stay
    applied), then each wire is read in its observable's eigenbasis.

    :param q_machine: the SimMachine to measure
    :param wires: a wire or a list of wires, paired with ``observables`` in order
    :param observables: an observable or a list of them
    :return: real [batch, k], column m the m-th pair's expectation value

    Example::

        from zazezad.qnn.vqc import SimMachine, PauliZ, expval
        qm = SimMachine(2)
        expval(qm, 0, PauliZ())  # [[1.]]
    """
    num_axes = checked_machine(q_machine, "expval").states.dim()
    if isinstance(wires, numbers.Integral):
        wires = wire_list(wires)
        observables = [observables]
    checked_wire_list(wires, "expval", "wires", "a wire or a list of wires")
    if not isinstance(observables, (list, tuple)):
        raise TypeError("expval: observables should be a list of one Observable per wire when wires is a list, "
                        "got %s" % type(observables).__name__)
    for _, observable in zip(wires, observables):
        checked_type(observable, Observable, "expval", "observables", "an Observable object or a list of them")
    for wire, observable in zip(wires, observables):
        for rotation in observable.diagonalizing_gates():
            rotation(q_machine=q_machine, wires=wire)
    states = q_machine.states
    batch = states.shape[0]
    every_wire = list(range(num_axes - 1))
    # |amplitude|**2 of every basis state, in the basis order
    flat_mag = fused("expval", lambda: _probabilities_apply(states, every_wire, (kcomplex64, kcomplex128)),
                     lambda: _wire_probabilities(states, batch, every_wire),
                     lambda: tensor.reshape(tensor.abs(states) ** 2, [batch, -1]))
    eigenvalues = []  # filled by the condition, read by the engine call
    return fused("expval", lambda: _two_eigenvalues_per_wire(wires, observables, num_axes, eigenvalues),
                 lambda: _wire_expectations(flat_mag, wires, eigenvalues),
                 lambda: _expectations_per_wire(flat_mag, wires, observables, num_axes))


def _expectations_per_wire(flat_mag, wires, observables, num_axes):
    """The op sequence of ``expval``: one product per wire."""
    expectations = []
    for wire, observable in zip(wires, observables):
        _check_expval_wire(wire, num_axes)
        eigvals_real = tensor.real(observable.eigvals)
        if eigvals_real.dtype != flat_mag.dtype:
            eigvals_real = eigvals_real.astype(flat_mag.dtype)
        eigvals_real = eigvals_real.to_device(flat_mag.device)
        # sum over the basis states x of |amplitude(x)|**2 * eigenvalue of x's bit on the
        # wire: one product with a column of the eigenvalues spread over the other wires.
        before = 2 ** wire
        after = flat_mag.shape[1] // (2 * before)
        column = tensor.broadcast_to(tensor.reshape(eigvals_real, [1, 2, 1]), [before, 2, after])
        column = tensor.reshape(column, [-1, 1])
        res = tensor.squeeze(tensor.matmul(flat_mag, column), axis=-1)
        expectations.append(res)
    return tensor.stack(expectations, axis=-1)


def _check_expval_wire(wire, num_axes):
    if not 0 <= wire < num_axes - 1:
        raise missing_wire(wire, num_axes - 1)


def _two_eigenvalues_per_wire(wires, observables, num_axes, rows):
    """Whether one engine call serves every wire, appending each wire's two real
    eigenvalues to ``rows``; not where the per-wire products must run (they repeat the
    checks): no wires, eigenvalues that take part in the graph or are not two per wire."""
    if not wires:
        return False
    for wire, observable in zip(wires, observables):
        _check_expval_wire(wire, num_axes)
        eigvals = observable.eigvals
        if needs_grad(eigvals) or eigvals.numel() != 2:
            return False
        rows.append(np.real(eigvals.to_numpy()).reshape(2))
    return True


def _wire_expectations(flat_mag, wires, rows):
    """Every wire's expectation in one engine call, natively, and its gradient link."""
    eig = QTensor(np.stack(rows), dtype=flat_mag.dtype, device=flat_mag.device).data
    wires = [int(w) for w in wires]
    size = flat_mag.shape[1]
    return _kelto.wire_expectations(flat_mag.data, eig, wires), [
        (flat_mag, lambda g: _kelto.wire_expectations_grad(g, eig, wires, size), ())]


class MeasureAll(Module):
    """Layer of the expectation value of a Pauli sum, or of one observable class on
    every wire, for every sample of a SimMachine.

    ``obs`` is {'wires': [...], 'observables': [...], 'coefficient': [...]}, a
    dictionary of SDK Pauli terms such as {'X0': 0.23, 'Z1': -1}, an Observable class,
    or a list of these (measured side by side on the same state, which is put back).

    Example::

        from zazezad.qnn.vqc import SimMachine, MeasureAll
        qm = SimMachine(2)
        MeasureAll({'wires': [0, 1], 'observables': ['x', 'i'], 'coefficient': [0.23, -3.5]})(q_machine=qm)
        # [[-3.5]]
    """

    def __init__(self, obs):
        super().__init__()
        self.obs = obs
        _remember_machine(self, None)

    def forward(self, x, q_machine: SimMachine):
        checked_machine(q_machine, "MeasureAll")
        _remember_machine(self, q_machine)
        if isinstance(self.obs, list):
            results = []
            for ob in self.obs:
                states_before_measure = q_machine.states.clone()
                results.append(self._fun(x, q_machine, ob))
                q_machine.states = states_before_measure
            return tensor.cat(results, -1)
        return self._fun(x, q_machine, self.obs)

    def _fun(self, x, q_machine, obs):
        # Observables follow the machine's precision, so a Hadamard term's fixed RY
        # angle matches complex128 states.
        dtype = Z_DTYPE if q_machine.dtype == kcomplex128 else C_DTYPE
        if isinstance(obs, dict):
            if "wires" not in obs and "coeff_ordered" not in obs:
                try:
                    obs = morvex_paulisum_str_parse(obs, q_machine.num_wires)
                except Exception as err:
                    print(str(err))
                    raise ValueError(_PAULI_SUM_FORMS)
            else:
                obs = vqc_paulisum_str_parse(obs, q_machine.num_wires)
            observables = [I(dtype=dtype) for _ in range(q_machine.num_wires)]
            for wire, name in zip(obs["wires"], obs["observables"]):
                observables[wire] = op_name_dict[name](dtype=dtype)
            measure_all = expval(q_machine, list(range(q_machine.num_wires)), observables)
            coeff = QTensor(obs["coeff_ordered"], dtype=measure_all.dtype, device=measure_all.device)
            coeff.reshape_([q_machine.num_wires, 1])
            return tensor.matmul(measure_all, coeff)
        if not isinstance(obs, type):
            raise TypeError("MeasureAll: obs should be a Pauli sum (a dict), an Observable class such as PauliZ, "
                            "or a list of them, got %s" % type(obs).__name__)
        if issubclass(obs, Observable):
            observable = obs(dtype=dtype)
            return expval(q_machine, list(range(q_machine.num_wires)), [observable] * q_machine.num_wires)
        raise ValueError("Not support observables for measure all.")

    def __call__(self, *args, **kwargs):
        return self.forward(None, *args, **kwargs)


def VQC_Purity(state, qubits_idx, num_wires):
    """Purity tr(rho**2) of the wires ``qubits_idx`` for every sample of ``state``.

    :param state: a batched state [batch, 2, ..., 2]
    :param qubits_idx: the kept wires
    :param num_wires: the number of wires of the state
    :return: real [batch]; the integer 1 when every wire is kept

    Example::

        from zazezad.qnn.vqc import SimMachine, hadamard, cnot, VQC_Purity
        qm = SimMachine(2)
        hadamard(q_machine=qm, wires=0)
        cnot(q_machine=qm, wires=[0, 1])
        VQC_Purity(qm.states, [0], 2)  # [0.5]
    """
    checked_wire_list(qubits_idx, "VQC_Purity", "qubits_idx")
    checked_type(num_wires, numbers.Integral, "VQC_Purity", "num_wires", "a whole number of wires")
    if len(qubits_idx) == num_wires:
        return 1
    for i in qubits_idx:
        if i < 0 or i > num_wires - 1:
            raise ValueError("indice should in range of 0 ~ " + str(num_wires - 1))
    dmatrix = VQC_DensityMatrixFromQstate(state, qubits_idx)
    # tr(rho rho) = sum over r, c of rho[r, c] * rho[c, r], for the whole batch at once.
    products = dmatrix * tensor.swapaxis(dmatrix, -2, -1)
    return tensor.real(tensor.sums(products, (1, 2)))


def VQC_VarMeasure(q_machine, obs):
    """Variance of the observable ``obs`` on its own wire, for every sample.

    The observable's diagonalizing gates are applied to the machine and stay applied.

    :param q_machine: the SimMachine to measure
    :param obs: an Observable instance whose ``wires`` is one int
    :return: real [batch, 1]

    Example::

        from zazezad.qnn.vqc import SimMachine, rx, PauliY, VQC_VarMeasure
        from zazezad.tensor import QTensor
        qm = SimMachine(3)
        rx(q_machine=qm, wires=0, params=QTensor([0.5]))
        VQC_VarMeasure(qm, PauliY(wires=0))  # [[0.7701512]]
    """
    num_wires = checked_machine(q_machine, "VQC_VarMeasure").num_wires
    if not isinstance(obs, Observable):
        raise ValueError("obs should be Observable")
    if not isinstance(obs.wires, numbers.Integral):
        raise ValueError("obs should be Observable on one int wire, got wires " + str(obs.wires))
    for rotation in obs.diagonalizing_gates():
        rotation(q_machine=q_machine, wires=obs.wires)
    eigvals = COMPLEX_2_FLOAT(obs.eigvals)
    pbs = probs(q_machine.states, num_wires, [obs.wires])
    # The eigenvalues are made on the host; a GPU machine's probabilities need them there.
    column = tensor.reshape(eigvals, [eigvals.numel(), 1]).to_device(pbs.device)
    # E[lambda**2] - E[lambda]**2 of every sample row at once.
    return tensor.matmul(pbs, column ** 2) - tensor.matmul(pbs, column) ** 2


def _reduced_density_matrices(batched, indices):
    """rho of the wires ``indices`` for every sample of ``batched`` [batch, ...], whose
    sample axes are taken as the wires; [batch, 2**len(indices), 2**len(indices)].

    rho[r, c] sums amplitude(r, t) * conj(amplitude(c, t)) over the traced wires t, the
    kept wires in ascending order, the lowest the most significant bit."""
    sample_axes = batched.ndim - 1
    num_indx = int(np.log2(batched.numel() // batched.shape[0]))
    # A wire the state lacks would leave the final reshape short of axes.
    _check_measured_wires(indices, num_indx)
    traced_qubits = [q for q in range(num_indx) if q not in indices]
    if any(q >= sample_axes for q in traced_qubits):
        raise ValueError("a sample of shape " + str(batched.shape[1:]) + " has no axis for every traced wire "
                         + str(traced_qubits))
    kept = [q for q in range(sample_axes) if q not in traced_qubits]
    return fused("density_matrix", lambda: _density_matrices_apply(batched, num_indx, indices, kept),
                 lambda: _one_pass_density_matrices(batched, kept),
                 lambda: _density_matrices_by_product(batched, indices, traced_qubits, kept))


def _one_pass_density_matrices(batched, kept):
    """The engine's density matrices of the ``kept`` wires, natively, and their gradient
    link; the engine reads the state as its rows in place (no copy)."""
    rows = batched.shape[0]
    data = batched.data
    return _kelto.reduced_density_matrices(data, kept, rows), [
        (batched, lambda g: _kelto.reduced_density_matrices_grad(g, data, kept, rows), (data,))]


def _density_matrices_by_product(batched, indices, traced_qubits, kept):
    """The op sequence: kept wires to the front, one product with the adjoint per sample."""
    kept_size = 1
    for q in kept:
        kept_size *= batched.shape[q + 1]
    order = [0] + [q + 1 for q in kept] + [q + 1 for q in traced_qubits]
    amplitudes = tensor.reshape(tensor.permute(batched, order), [batched.shape[0], kept_size, -1])
    density_matrix = tensor.matmul(amplitudes, tensor.adjoint(amplitudes))
    d = 2 ** len(indices)
    return tensor.reshape(density_matrix, [batched.shape[0], d, d])


def _density_matrices_apply(batched, num_wires, indices, kept):
    """Whether the engine's one-pass density matrices serve: a complex state of one
    axis per wire, kept wires of the state, a small rho (each entry is a
    dot product of its own; a large rho is the product's work), no more kept wires
    than the engine reads on the state's device."""
    return (batched.dtype in (kcomplex64, kcomplex128)
            and list(batched.shape[1:]) == [2] * num_wires and len(kept) <= 6
            and len(indices) == len(kept) and _kelto.reads_wires_in_one_pass(batched.data, len(kept)))


def VQC_DensityMatrixFromQstate(state, indices):
    """Reduced density matrices of the wires ``indices`` of every sample of ``state``.

    :param state: a batched state [batch, 2, ..., 2], or one unbatched sample whose
        axes are its wires
    :param indices: the kept wires; their order has no effect
    :return: complex [batch, 2**k, 2**k], or [2**k, 2**k] for a one-axis ``state``

    Example::

        from zazezad.qnn.vqc import SimMachine, hadamard, VQC_DensityMatrixFromQstate
        qm = SimMachine(2)
        hadamard(q_machine=qm, wires=0)
        VQC_DensityMatrixFromQstate(qm.states, [0])  # [[[0.5, 0.5], [0.5, 0.5]]]
    """
    checked_type(state, QTensor, "VQC_DensityMatrixFromQstate", "state", "a QTensor state")
    checked_wire_list(indices, "VQC_DensityMatrixFromQstate", "indices")
    if state.ndim == 1:
        return tensor.squeeze(_reduced_density_matrices(tensor.unsqueeze(state, 0), indices), 0)
    return _reduced_density_matrices(state, indices)


def VQC_DensityMatrix(q_machine, indices):
    """Reduced density matrices of the wires ``indices`` of a SimMachine's states; each
    sample's 2**n amplitudes are read as n wires whatever their layout.

    :param q_machine: the SimMachine
    :param indices: the kept wires; their order has no effect
    :return: complex [batch, 2**k, 2**k]

    Example::

        from zazezad.qnn.vqc import SimMachine, VQC_DensityMatrix
        VQC_DensityMatrix(SimMachine(3), [0, 1]).shape  # [1, 4, 4]
    """
    state = checked_machine(q_machine, "VQC_DensityMatrix").states
    checked_wire_list(indices, "VQC_DensityMatrix", "indices")
    if state.ndim == 1:
        return VQC_DensityMatrixFromQstate(tensor.reshape(state, [2] * int(np.log2(state.numel()))), indices)
    num_indx = int(np.log2(state.numel() // state.shape[0]))
    return _reduced_density_matrices(tensor.reshape(state, [state.shape[0]] + [2] * num_indx), indices)


def VQC_Mutal_Info(q_machine, indices0, indices1, base=None):
    """Mutual information S(A) + S(B) - S(AB) of the disjoint wire lists ``indices0``
    and ``indices1``, summed over the batch.

    :param q_machine: the SimMachine
    :param indices0: the wires of A
    :param indices1: the wires of B
    :param base: base of the logarithm, None for the natural logarithm
    :return: one real value, NaN when an amplitude of the states is NaN

    Example::

        from zazezad.qnn.vqc import SimMachine, hadamard, cnot, VQC_Mutal_Info
        qm = SimMachine(2)
        hadamard(q_machine=qm, wires=0)
        cnot(q_machine=qm, wires=[0, 1])
        VQC_Mutal_Info(qm, [0], [1])  # [1.3862944] = 2 ln 2
    """
    checked_wire_list(indices0, "VQC_Mutal_Info", "indices0")
    checked_wire_list(indices1, "VQC_Mutal_Info", "indices1")
    if [i for i in indices0 if i in indices1]:
        raise ValueError("indices for computing mutual information must not overlap.")
    all_indices = sorted(list(indices0) + list(indices1))
    vn_entropy_1 = VQC_VN_Entropy(q_machine, indices0, base=base)
    vn_entropy_2 = VQC_VN_Entropy(q_machine, indices1, base=base)
    vn_entropy_12 = VQC_VN_Entropy(q_machine, all_indices, base=base)
    return vn_entropy_1 + vn_entropy_2 - vn_entropy_12


def VQC_VN_Entropy(q_machine, indices, base=None):
    """Von Neumann entropy of the wires ``indices``, summed over the batch.

    :param q_machine: the SimMachine
    :param indices: the kept wires
    :param base: base of the logarithm, None for the natural logarithm
    :return: one real value, NaN when an amplitude of the states is NaN

    Example::

        from zazezad.qnn.vqc import SimMachine, hadamard, cnot, VQC_VN_Entropy
        qm = SimMachine(2)
        hadamard(q_machine=qm, wires=0)
        cnot(q_machine=qm, wires=[0, 1])
        VQC_VN_Entropy(qm, [0], base=2)  # [1.]
    """
    states = checked_machine(q_machine, "VQC_VN_Entropy").states
    density_matrix = VQC_DensityMatrixFromQstate(states, checked_wire_list(indices, "VQC_VN_Entropy", "indices"))
    div_base = np.log(base) if base else 1
    evs = tensor.eigvalsh(density_matrix)
    # Zero eigenvalues (and rounding below zero) add 1 * log 1 = 0; a NaN fails the test
    # and stays, so a state of NaN amplitudes gives a NaN entropy.
    evs = tensor.where(evs <= 1e-8, tensor.ones_like(evs), evs)
    return -tensor.sums(evs * tensor.log(evs)) / div_base
