import warnings

import numpy as np
import pytest

from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64
from zazezad.nn import Parameter
from zazezad.qnn.vqc import gate_matrices
from zazezad.qnn.vqc.gate_ops import (
    DiagonalOperation, Encoder, FLOAT_2_COMPLEX, Observable, Operation, Operator, StateEncoder, VqcModule,
)
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.qnn.vqc.utils import C_DTYPE, D_DTYPE, F_DTYPE, Z_DTYPE
from zazezad.tensor import QTensor, tensor

SWITCH = "Module must have parameters to be trainable; Switched 'has_params' to True."


class Recorder:
    """A gate function that records how the operator base called it."""

    def __init__(self):
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return "ignored"


def recording_gate(num_params=1, base=Operation):
    recorder = Recorder()
    cls = type("Recorded", (base,), {"num_params": num_params, "num_wires": 1, "func": staticmethod(recorder)})
    return cls, recorder


class TestOperator:
    def test_defaults(self):
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            op = Operator()
        assert (op.params, op.num_wires, op.wires) == (None, None, None)
        assert op.name == "Operator" and op._name == "Operator"
        assert op.inverse is False and op.clifford_quantization is False and op.use_dagger is False
        assert op.dtype == C_DTYPE and op.has_params is False and op.trainable is False
        assert len(Operator.fixed_ops) == 19 and Operator.fixed_ops[0] == "Hadamard"
        assert Operator.fixed_ops[-1] == "Reset" and len(op.parameterized_ops) == 25
        assert op.parameterized_ops[-1] == "SingleExcitation"

    @pytest.mark.parametrize("given, stored", [(F_DTYPE, C_DTYPE), (D_DTYPE, Z_DTYPE), (C_DTYPE, C_DTYPE),
                                               (Z_DTYPE, Z_DTYPE), (None, None), ("odd", "odd")])
    def test_dtype_mapping(self, given, stored):
        assert Operator(dtype=given).dtype == stored

    def test_name_property(self):
        op = Operator()
        op.name = "mine"
        assert op.name == "mine" and op._name == "mine"
        cls, _ = recording_gate()
        assert cls().name == "Recorded"

    def test_wires_stay_until_set(self):
        cls, recorder = recording_gate(base=Operation)
        op = cls(wires=3)
        assert op.wires == 3
        op.set_wires(3)
        assert op.wires == [3]
        pair = [0, 1]
        op.set_wires(pair)
        assert op.wires is pair
        op.set_wires(True)
        assert op.wires == [True]
        fresh = cls(wires=3)
        fresh(q_machine="machine", wires=3)
        assert fresh.wires == [3] and recorder.calls[-1][0] == ("machine", [3])

    @pytest.mark.parametrize("params, num_wires, expected_keys", [
        (None, None, ["use_dagger"]),
        (None, 4, ["num_wires", "use_dagger"]),
        (QTensor([[0.1]]), None, ["params", "use_dagger"]),
        (QTensor([[0.1]]), 4, ["params", "num_wires", "use_dagger"]),
    ])
    def test_forward_keyword_table(self, params, num_wires, expected_keys):
        cls, recorder = recording_gate()
        op = cls(num_wires=num_wires, wires=[0], use_dagger=True)
        assert op.forward(params, "machine") is None
        args, kwargs = recorder.calls[-1]
        assert args == ("machine", [0]) and list(kwargs) == expected_keys and kwargs["use_dagger"] is True
        if params is not None:
            assert kwargs["params"] is params
        if num_wires is not None:
            assert kwargs["num_wires"] == num_wires

    def test_one_dimensional_params_become_a_column_and_stay(self):
        cls, recorder = recording_gate()
        op = cls(wires=0)
        op(params=QTensor([0.1, 0.2, 0.3, 0.4, 0.5]), q_machine=None)
        first = recorder.calls[-1][1]["params"]
        assert first.shape == [5, 1] and op.params is first
        op(q_machine=None)
        assert recorder.calls[-1][1]["params"] is first
        op(params=QTensor(np.zeros((2, 3))), q_machine=None)
        assert recorder.calls[-1][1]["params"].shape == [2, 3]

    def test_trainable_without_params_switches_once(self):
        cls, _ = recording_gate(num_params=2)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            op = cls(trainable=True)
        assert [str(w.message) for w in caught] == [SWITCH]
        assert op.has_params is True and isinstance(op.params, Parameter) and op.params.shape == [1, 2]
        assert op in [op] and op.parameters() == [op.params]

    def test_trainable_operator_without_build_params_fails_after_the_warning(self):
        with pytest.warns(UserWarning, match="Switched 'has_params' to True"):
            with pytest.raises(ValueError, match="^Operator has no parameters: build it with has_params=False"):
                Operator(trainable=True)

    def test_has_params_false_ignores_init_params(self):
        cls, _ = recording_gate()
        assert cls(init_params=QTensor([[1.0]])).params is None

    @pytest.mark.parametrize("hook", ["matrix", "eigvals", "_get_unitary_matrix"])
    def test_base_hooks_raise(self, hook):
        op = Operator()
        with pytest.raises(NotImplementedError):
            value = getattr(op, hook)
            value() if callable(value) else value

    def test_missing_func_fails_after_storing(self):
        op = Operator()
        with pytest.raises(AttributeError):
            op.forward(params=QTensor([1.0, 2.0]), wires=2)
        assert op.params.shape == [2, 1] and op.wires == [2]


def test_vqc_module_does_nothing():
    assert VqcModule()(1, 2, key=3) is None


class TestOperation:
    @pytest.mark.parametrize("dtype, param_dtype", [(C_DTYPE, F_DTYPE), (Z_DTYPE, D_DTYPE), (D_DTYPE, D_DTYPE)])
    @pytest.mark.parametrize("trainable", [True, False])
    def test_build_params(self, dtype, param_dtype, trainable):
        cls, _ = recording_gate(num_params=3)
        op = cls(has_params=True, trainable=trainable, dtype=dtype)
        row = op.build_params(trainable=trainable)
        assert row is not op.params
        for p in (row, op.params):
            assert p.shape == [1, 3] and p.dtype == param_dtype
            assert isinstance(p, Parameter) == trainable and p.requires_grad == trainable
            values = p.to_numpy()
            assert np.all(values >= 0) and np.all(values < 2 * np.pi)

    def test_constructor_copies_same_shape_init_params(self, capsys):
        cls, _ = recording_gate(num_params=2)
        op = cls(has_params=True, trainable=True, init_params=QTensor([[0.5, 1.5]]))
        assert op.params.to_numpy().tolist() == [[0.5, 1.5]] and isinstance(op.params, Parameter)
        assert capsys.readouterr().out == ""

    @pytest.mark.parametrize("init", [12.0, QTensor([12.0]), QTensor(np.array([[[12.0]]]))])
    def test_one_element_init_params_fill_a_one_element_row(self, init, capsys):
        cls, _ = recording_gate(num_params=1)
        op = cls(has_params=True, trainable=True, init_params=init)
        assert op.params.shape == [1, 1] and op.params.to_numpy().tolist() == [[12.0]]
        assert capsys.readouterr().out == ""

    def test_reset_params_none_changes_nothing(self, capsys):
        cls, _ = recording_gate()
        op = cls(has_params=True)
        params, values = op.params, op.params.to_numpy()
        op.reset_params()
        op.reset_params(None)
        assert op.params is params and np.array_equal(op.params.to_numpy(), values)
        assert capsys.readouterr().out == ""

    @pytest.mark.parametrize("trainable", [True, False])
    def test_reset_params_widens_to_a_plain_tensor(self, trainable, capsys):
        cls, _ = recording_gate(num_params=2)
        op = cls(has_params=True, trainable=trainable)
        init = QTensor(np.arange(8.0).reshape(4, 2), dtype=kfloat32)
        op.reset_params(init)
        assert capsys.readouterr().out == ""
        assert op.params.shape == [4, 2] and op.params.to_numpy().tolist() == init.to_numpy().tolist()

    def test_a_widened_trainable_row_stays_a_parameter_that_trains(self, capsys):
        from zazezad.qnn.vqc import RY, SimMachine, probs
        gate = RY(has_params=True, trainable=True, init_params=QTensor([[0.1], [0.7], [1.9]]), wires=0)
        capsys.readouterr()
        params = gate.params
        assert isinstance(params, Parameter) and params.requires_grad and params.shape == [3, 1]
        assert gate.parameters() == [params] and [n for n, _ in gate.named_parameters()] == ["params"]
        m = SimMachine(1)
        m.reset_states(3)
        gate(q_machine=m)
        tensor.sums(probs(m.states, 1, [0])[:, [1]]).backward()
        # d/dt sin(t/2)**2 = sin(t) / 2, one angle per sample
        assert np.allclose(params.grad.to_numpy().ravel(), np.sin([0.1, 0.7, 1.9]) / 2, atol=1e-6)

    @pytest.mark.parametrize("num_params, init", [(3, np.zeros((4, 2))), (2, np.zeros((2, 3, 1)))])
    def test_a_value_the_row_does_not_broadcast_to_is_refused_naming_both_shapes(self, num_params, init):
        cls, _ = recording_gate(num_params=num_params)
        with pytest.raises(ValueError) as err:
            cls(has_params=True, trainable=True, init_params=QTensor(init, dtype=kfloat32))
        text = str(err.value)
        assert str(list(init.shape)) in text and str([1, num_params]) in text

    def test_reset_params_of_an_operation_without_params(self, capsys):
        cls, _ = recording_gate()
        with pytest.raises(ValueError, match="^Recorded was built without parameters"):
            cls().reset_params(QTensor([[0.5]]))
        assert capsys.readouterr().out == ""

    @pytest.mark.parametrize("bad", [Parameter([3, 2]), [[1.0, 2.0], [3.0, 4.0]], np.ones((3, 2))])
    def test_reset_params_refuses_what_it_cannot_widen(self, bad, capsys):
        cls, _ = recording_gate(num_params=2)
        op = cls(has_params=True)
        params, values = op.params, op.params.to_numpy()
        with pytest.raises(ValueError) as err:
            op.reset_params(bad)
        text = str(err.value)
        assert text.startswith(" copy init_params shape " + str(bad) + " to self.params.shape = ")
        assert text.endswith(" is not valid.") and str(params) in text
        assert capsys.readouterr().out == ""
        assert err.value.__cause__ is not None
        assert op.params is params and np.array_equal(op.params.to_numpy(), values)

    def test_init_params_hook_raises(self):
        cls, _ = recording_gate()
        with pytest.raises(NotImplementedError):
            cls().init_params()

    def test_without_params_matrix_gets_none(self):
        seen = []

        class Probe(Operation):
            @classmethod
            def _matrix(cls, params):
                seen.append(params)
                return "m"
        op = Probe()
        assert op.params is None and op.dtype == C_DTYPE and op.matrix == "m" and seen == [None]
        with pytest.raises(NotImplementedError):
            Operation().matrix


class TestDiagonalAndObservable:
    def test_diagonal_matrix_from_eigenvalues(self):
        class TwoValues(DiagonalOperation):
            @classmethod
            def _eigvals(cls, params):
                return QTensor([2.0 + 1j, -3.0], dtype=kcomplex64)
        op = TwoValues()
        np.testing.assert_array_equal(op.matrix.to_numpy(), np.diag([2.0 + 1j, -3.0]))
        assert op.eigvals.to_numpy().tolist() == [2.0 + 1j, -3.0]

    def test_diagonal_hooks_raise_until_overridden(self):
        class OwnMatrix(DiagonalOperation):
            def _matrix(self, params):
                return "own"
        with pytest.raises(NotImplementedError):
            DiagonalOperation().matrix
        assert OwnMatrix().matrix == "own"
        with pytest.raises(NotImplementedError):
            OwnMatrix().eigvals

    def test_observable(self):
        obs = Observable(dtype=Z_DTYPE)
        assert obs.dtype == Z_DTYPE and obs.params is None
        with pytest.raises(NotImplementedError):
            obs.diagonalizing_gates()
        with pytest.raises(ValueError, match="^Observable has no parameters"):
            Observable(has_params=True)


class TestStateEncoder:
    @pytest.mark.parametrize("features, wires, expected", [
        ([3.0, 4.0], 1, [[0.6, 0.8]]),
        ([1.0, 1.0, 1.0], 2, [np.array([1, 1, 1, 0]) / np.sqrt(3)]),
        ([[3.0, 4.0, 0.0, 0.0], [0.0, 0.0, 0.0, 2.0]], 2, [[0.6, 0.8, 0, 0], [0, 0, 0, 1]]),
        ([[1.0], [-2.0]], 3, [[1] + [0] * 7, [-1] + [0] * 7]),
    ])
    def test_rows_are_normalised_and_padded(self, features, wires, expected):
        m = SimMachine(wires)
        m.reset_states(7)
        enc = StateEncoder()
        assert enc(QTensor(features), q_machine=m) is None
        assert enc.q_machine is m and m.batch_size == 7
        assert m.states.shape == [len(expected)] + [2] * wires
        np.testing.assert_allclose(m.states.to_numpy().reshape(len(expected), -1), expected, atol=1e-7)

    @pytest.mark.parametrize("dtype, states_dtype", [(kfloat32, kcomplex64), (kfloat64, kcomplex128),
                                                    (kcomplex64, kcomplex64), (kcomplex128, kcomplex128)])
    def test_dtype_follows_the_features(self, dtype, states_dtype):
        m = SimMachine(2, dtype=kcomplex128 if states_dtype == kcomplex64 else kcomplex64)
        StateEncoder()(QTensor([[1.0, 1j]] if dtype >= kcomplex64 else [[1.0, 1.0]], dtype=dtype), q_machine=m)
        assert m.states.dtype == states_dtype
        np.testing.assert_allclose(np.abs(m.states.to_numpy().reshape(-1)), [0.7071068, 0.7071068, 0, 0],
                                   rtol=1e-6)

    @pytest.mark.parametrize("features, message", [
        ([1.0, 2.0, 3.0, 4.0, 5.0], " input length should <= 2** num_wires"),
        ([[1.0, 2.0], [0.0, 0.0]], " input row of zero norm can not be amplitude encoded"),
    ])
    def test_refused_input_leaves_the_states(self, features, message):
        m = SimMachine(2)
        before = m.states
        enc = StateEncoder()
        with pytest.raises(ValueError) as err:
            enc(QTensor(features), q_machine=m)
        assert str(err.value) == message and m.states is before and enc.q_machine is m

    def test_features_on_a_gpu_give_gpu_states(self, gpu):
        m = SimMachine(2)
        StateEncoder()(QTensor([3.0, 4.0], device=gpu), q_machine=m)
        assert m.states.device == gpu
        np.testing.assert_allclose(m.states.to_numpy().reshape(-1), [0.6, 0.8, 0, 0], rtol=1e-6)

    def test_call_forms(self):
        with pytest.raises(NotImplementedError):
            Encoder()(QTensor([1.0]), q_device=None)
        with pytest.raises(TypeError):
            StateEncoder()(QTensor([1.0]), q_device=SimMachine(1))


def test_float_2_complex_is_the_one_of_the_gate_matrices():
    assert FLOAT_2_COMPLEX is gate_matrices.FLOAT_2_COMPLEX
