import numpy as np
import pytest

from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64
from zazezad.qnn.vqc.gatecircuit import (
    _check_data_batch_size_before_unitary_bmm, _check_data_device_before_unitary_bmm,
    _check_data_type_before_unitary_bmm, _check_same_device, apply_unitary_bmm, check_param_dim_valid,
    quantum_gate_op,
)
from zazezad.qnn.vqc.gate_matrices import double_mat_dict, mat_dict
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor, _op, tensor

from reference_statevector import MSB_FIRST, apply, random_states


def random_state(batch, wires, seed=0):
    return random_states(batch, wires, seed).reshape([batch] + [2] * wires)


def random_unitary(d, seed=1):
    rng = np.random.default_rng(seed)
    q, _ = np.linalg.qr(rng.standard_normal((d, d)) + 1j * rng.standard_normal((d, d)))
    return q


def reference_apply(state, u, wires):
    """The reference gate on states [batch, 2, ..., 2] (axis w + 1 is wire w; the first
    listed wire is the high bit of the matrix index)."""
    flat = state.reshape(len(state), -1)
    return apply(flat, u, wires, state.ndim - 1, order=MSB_FIRST).reshape(state.shape)


def machine_with(states, dtype=kcomplex64):
    m = SimMachine(states.ndim - 1, dtype=dtype)
    m.set_states(QTensor(states, dtype=dtype))
    return m


class TestApplyUnitaryBmm:
    @pytest.mark.parametrize("batched", [False, True])
    def test_worked_example(self, batched, monkeypatch):
        # The permute/reshape/matmul sequence is what runs while an export records ops.
        monkeypatch.setattr(_op, "recording", lambda: True)
        state = random_state(4, 3)
        u = np.stack([random_unitary(4, seed=b) for b in range(4)]) if batched else random_unitary(4)
        orders = []
        permute = tensor.permute

        def recording_permute(t, order):
            orders.append(list(order))
            return permute(t, order)
        monkeypatch.setattr(tensor, "permute", recording_permute)
        out = apply_unitary_bmm(QTensor(state, dtype=kcomplex128), QTensor(u, dtype=kcomplex128), [2, 0])
        assert orders == [[0, 3, 1, 2], [0, 2, 3, 1]]
        assert out.shape == [4, 2, 2, 2]
        np.testing.assert_allclose(out.to_numpy(), reference_apply(state, u, [2, 0]), atol=1e-12)

    @pytest.mark.parametrize("wires", [[0], [3], [1, 3], [3, 1], [0, 2, 1], (2, 3)])
    def test_any_wires_equal_the_reference(self, wires):
        state = random_state(3, 4)
        u = random_unitary(2 ** len(wires))
        out = apply_unitary_bmm(QTensor(state, dtype=kcomplex128), QTensor(u, dtype=kcomplex128), wires)
        np.testing.assert_allclose(out.to_numpy(), reference_apply(state, u, list(wires)), atol=1e-12)

    def test_input_state_is_not_written(self):
        state = QTensor(random_state(2, 2), dtype=kcomplex64)
        before = state.to_numpy()
        apply_unitary_bmm(state, mat_dict["paulix"], [1])
        np.testing.assert_array_equal(state.to_numpy(), before)

    def test_batch_of_one_matrix_is_not_spread(self):
        state = QTensor(random_state(4, 3), dtype=kcomplex64)
        with pytest.raises(ValueError) as err:
            apply_unitary_bmm(state, QTensor(np.stack([np.eye(4)]), dtype=kcomplex64), [2, 0])
        assert str(err.value) == "Quantum Gate's matrix is [1, 4, 4],while SimMachine's states is  [4, 4, 2]"
        one = QTensor(random_state(1, 3), dtype=kcomplex64)
        out = apply_unitary_bmm(one, QTensor(np.stack([np.eye(4)]), dtype=kcomplex64), [2, 0])
        np.testing.assert_allclose(out.to_numpy(), one.to_numpy())

    @pytest.mark.parametrize("wires", [[1, 1], [0, -1], [-1]])
    def test_repeated_and_negative_wires_refused(self, wires):
        state = QTensor(random_state(2, 3), dtype=kcomplex64)
        mat = mat_dict["cnot"] if len(wires) == 2 else mat_dict["paulix"]
        with pytest.raises(ValueError, match="^wires of a gate must be distinct and non-negative$"):
            apply_unitary_bmm(state, mat, wires)

    def test_wire_beyond_the_machine(self):
        with pytest.raises(IndexError, match=r"^wire 3 is not a wire of the SimMachine's 2 wires$"):
            apply_unitary_bmm(QTensor(random_state(1, 2), dtype=kcomplex64), mat_dict["paulix"], [3])

    def test_gradient_reaches_angles_and_state(self):
        theta = QTensor([[0.3], [1.1]], dtype=kfloat64, requires_grad=True)
        rows = QTensor(np.stack([np.eye(2)[0], np.eye(2)[0]]), dtype=kcomplex128, requires_grad=True)
        state = tensor.reshape(rows, [2, 2])
        out = apply_unitary_bmm(state, mat_dict["ry"](theta), [0])
        weights = QTensor([[0.0, 1.0], [0.0, 1.0]], dtype=kfloat64)
        tensor.sums(tensor.abs(out) ** 2 * weights).backward()
        # |<1|RY(t)|0>|^2 = sin^2(t/2), whose derivative is sin(t)/2.
        np.testing.assert_allclose(theta.grad.to_numpy().reshape(-1), np.sin([0.3, 1.1]) / 2, atol=1e-12)
        assert rows.grad is not None and rows.grad.shape == [2, 2]


class TestQuantumGateOp:
    def test_int_wire_equals_list_and_dagger_restores(self):
        state = random_state(2, 3)
        by_int, by_list = machine_with(state), machine_with(state)
        quantum_gate_op("s", mat_dict["s"], by_int, 2)
        quantum_gate_op("s", mat_dict["s"], by_list, [2])
        np.testing.assert_array_equal(by_int.states.to_numpy(), by_list.states.to_numpy())
        quantum_gate_op("s", mat_dict["s"], by_int, 2, use_dagger=True)
        np.testing.assert_allclose(by_int.states.to_numpy(), state, atol=1e-6)
        angles = QTensor([[0.4], [-2.0]], dtype=kfloat32)
        m = machine_with(state)
        quantum_gate_op("rx", mat_dict["rx"], m, [1], params=angles)
        quantum_gate_op("rx", mat_dict["rx"], m, [1], params=angles, use_dagger=1)
        np.testing.assert_allclose(m.states.to_numpy(), state, atol=1e-6)

    def test_per_sample_angles(self):
        state = random_state(3, 2)
        m = machine_with(state, kcomplex128)
        angles = np.array([0.1, 0.7, -1.3])
        quantum_gate_op("rz", mat_dict["rz"], m, [0], params=QTensor(angles.reshape(3, 1), dtype=kfloat64))
        expected = np.stack([reference_apply(state[b:b + 1], np.diag([np.exp(-0.5j * a), np.exp(0.5j * a)]), [0])[0]
                             for b, a in enumerate(angles)])
        np.testing.assert_allclose(m.states.to_numpy(), expected, atol=1e-12)

    def test_numbers_become_angles_of_the_machine_dtype(self):
        m = machine_with(random_state(1, 1))
        quantum_gate_op("u1", mat_dict["u1"], m, 0, params=np.pi)
        assert m.states.dtype == kcomplex64

    def test_double_machine_takes_the_double_table_whatever_mat(self):
        state = random_state(2, 2)
        m = machine_with(state, kcomplex128)
        quantum_gate_op("hadamard", mat_dict["paulix"], m, [1])
        assert m.states.dtype == kcomplex128
        np.testing.assert_allclose(m.states.to_numpy(), reference_apply(state, double_mat_dict["hadamard"].to_numpy(),
                                                                        [1]), atol=1e-15)
        with pytest.raises(KeyError):
            quantum_gate_op("multirz", lambda *a: None, m, [0], params=QTensor([1.0]), num_wires=2)

    def test_precision_mismatch_leaves_the_states(self):
        m = machine_with(random_state(1, 2))
        before = m.states
        with pytest.raises(ValueError) as err:
            quantum_gate_op("rx", mat_dict["rx"], m, [0], params=QTensor([0.5], dtype=kfloat64))
        assert str(err.value) == "Quantum Gate's matrix is kcomplex128, while SimMachine's states is kcomplex64"
        assert m.states is before

    @pytest.mark.parametrize("name, params, num_wires, expected_args", [
        ("qubitunitary", np.eye(2), None, [[1, 2, 2]]),
        ("qubitunitaryfast", np.eye(2), 3, [[1, 2, 2]]),
        ("qubitunitarystrict", np.stack([np.eye(2)] * 2), 3, [[2, 2, 2]]),
        ("multicnot", [0.5], None, [[1, 1]]),
        ("multicnot", [0.5], 3, [3]),
        ("multixcnot", None, 3, [3]),
        ("multirz", [0.5, 0.2], None, [[2, 1]]),
        ("multirz", [0.5], 3, [[1, 1], 3]),
        ("rx", [0.5], 3, [[1, 1]]),
        ("anything", None, None, [None]),
    ])
    def test_special_name_call_table(self, name, params, num_wires, expected_args):
        calls = []

        def builder(*args):
            calls.append([a.shape if isinstance(a, QTensor) else a for a in args])
            return mat_dict["i"]
        m = SimMachine(1)
        quantum_gate_op(name, builder, m, [0], params=params, num_wires=num_wires)
        assert calls == [expected_args]

    def test_builder_on_another_device_than_the_states(self, gpu):
        m = SimMachine(2)
        m.toGPU(gpu)
        before = m.states
        with pytest.raises(ValueError) as err:
            quantum_gate_op("rx", mat_dict["rx"], m, [0], params=QTensor([0.5]))
        assert str(err.value) == ("Quantum Gate's matrix is on CPU ,while SimMachine's states is on GPU ,"
                                  "check input parameters' dtype.")
        assert m.states is before

    @pytest.mark.parametrize("dtype", [kcomplex64, kcomplex128])
    def test_fixed_matrix_follows_gpu_states(self, dtype, gpu):
        state = random_state(2, 3)
        m = machine_with(state, dtype)
        m.toGPU(gpu)
        table = double_mat_dict if dtype == kcomplex128 else mat_dict
        quantum_gate_op("cnot", mat_dict["cnot"], m, [2, 0])
        assert m.states.device == gpu and table["cnot"].device == 0
        np.testing.assert_allclose(m.states.to_numpy(), reference_apply(state, table["cnot"].to_numpy(), [2, 0]),
                                   atol=1e-6)
        quantum_gate_op("ry", mat_dict["ry"], m, [1], params=QTensor([[0.3], [0.9]], dtype=kfloat64 if
                                                                    dtype == kcomplex128 else kfloat32, device=gpu))
        assert m.states.device == gpu


class TestChecks:
    @pytest.mark.parametrize("param, ok", [
        (QTensor([1.0]), True), (QTensor([[1.0], [2.0], [3.0]]), True), (QTensor([1.0, 2.0]), False),
        (QTensor([[1.0, 2.0]]), False), (QTensor(np.zeros((2, 2, 2))), True), (QTensor(np.array(1.0)), True),
        ([1.0, 2.0], True), (None, True),
    ])
    def test_check_param_dim_valid_one(self, param, ok):
        if ok:
            assert check_param_dim_valid(1, param) is None
        else:
            with pytest.raises(ValueError) as err:
                check_param_dim_valid(1, param)
            assert str(err.value) == ("Not valid param shape for this 1-parametric gate, should be (batch,1) or (1),got "
                                      + str(param.shape))

    def test_check_param_dim_valid_three(self):
        check_param_dim_valid(3, QTensor(np.zeros((5, 3))))
        with pytest.raises(ValueError, match=r"^Not valid param shape for this 3-parametric gate, should be "
                                             r"\(batch,3\) or \(3\),got \[4\]$"):
            check_param_dim_valid(3, QTensor(np.zeros(4)))

    def test_batch_size(self):
        assert _check_data_batch_size_before_unitary_bmm(QTensor(np.zeros((3, 2, 2))), QTensor(np.zeros((3, 2, 8)))) \
            is None
        with pytest.raises(ValueError) as err:
            _check_data_batch_size_before_unitary_bmm(QTensor(np.zeros((2, 2, 2))), QTensor(np.zeros((4, 2, 8))))
        assert str(err.value) == "Quantum Gate's matrix is [2, 2, 2],while SimMachine's states is  [4, 2, 8]"

    def test_dtype_names_in_the_message(self):
        assert _check_data_type_before_unitary_bmm(mat_dict["i"], mat_dict["s"]) is None
        with pytest.raises(ValueError, match="^Quantum Gate's matrix is kfloat32, while SimMachine's states is "
                                             "kcomplex128$"):
            _check_data_type_before_unitary_bmm(QTensor([1.0]), double_mat_dict["i"])

    def test_same_device(self, two_gpus):
        host, gpu0, gpu1 = QTensor([1.0]), QTensor([1.0], device=two_gpus[0]), QTensor([1.0], device=two_gpus[1])
        assert _check_same_device(host, QTensor([2.0])) is True
        assert _check_same_device(gpu0, QTensor([2.0], device=two_gpus[0])) is True
        assert _check_same_device(host, gpu0) is False and _check_same_device(gpu0, gpu1) is False

    def test_device_messages(self, two_gpus):
        host, gpu0, gpu1 = QTensor([1.0]), QTensor([1.0], device=two_gpus[0]), QTensor([1.0], device=two_gpus[1])
        assert _check_data_device_before_unitary_bmm(gpu1, QTensor([0.0], device=two_gpus[1])) is None
        cases = [
            (gpu0, host, "Quantum Gate's matrix is on GPU ,while SimMachine's states is on CPU ,"
                         "use SimMachine.toGPU(1000) first."),
            (host, gpu1, "Quantum Gate's matrix is on CPU ,while SimMachine's states is on GPU ,"
                         "check input parameters' dtype."),
            (gpu0, gpu1, "Quantum Gate's matrix is on different GPU device,check gpu id."),
        ]
        for mat, state, message in cases:
            with pytest.raises(ValueError) as err:
                _check_data_device_before_unitary_bmm(mat, state)
            assert str(err.value) == message
