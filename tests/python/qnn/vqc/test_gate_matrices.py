import numpy as np
import pytest

from zazezad.dtype import kbool, kcomplex64, kcomplex128, kfloat32, kfloat64, kint32, kint64
from zazezad.nn import Module, Parameter
from zazezad.optim.adam import Adam
from zazezad.qnn.vqc import gate_matrices as G
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc import readout as ro
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor, tensor

KEYS = ["iswap", "hadamard", "shadamard", "paulix", "pauliy", "pauliz", "i", "s", "t", "sx", "cnot", "cz", "cy",
        "swap", "sswap", "cswap", "toffoli", "rx", "ry", "rz", "rxx", "ryy", "rzz", "rzx", "x1", "y1", "z1", "u1",
        "u2", "u3", "cu1", "cr"]

X = np.array([[0, 1], [1, 0]])
Y = np.array([[0, -1j], [1j, 0]])
Z = np.diag([1, -1])


def expm_pauli(theta, p):
    """exp(-i theta/2 P) of a Pauli product P (P @ P = 1)."""
    return np.cos(theta / 2) * np.eye(len(p)) - 1j * np.sin(theta / 2) * p


def phase(x):
    return np.exp(1j * x)


# builder, angles per matrix, reference matrix of one angle row
BUILDERS = [
    (G.rx_matrix, 1, lambda a: expm_pauli(a[0], X)),
    (G.ry_matrix, 1, lambda a: expm_pauli(a[0], Y)),
    (G.rz_matrix, 1, lambda a: expm_pauli(a[0], Z)),
    (G.rxx_matrix, 1, lambda a: expm_pauli(a[0], np.kron(X, X))),
    (G.ryy_matrix, 1, lambda a: expm_pauli(a[0], np.kron(Y, Y))),
    (G.rzz_matrix, 1, lambda a: expm_pauli(a[0], np.kron(Z, Z))),
    (G.rzx_matrix, 1, lambda a: expm_pauli(a[0], np.kron(Z, X))),
    (G.u1_matrix, 1, lambda a: np.diag([1, phase(a[0])])),
    (G.cu1_matrix, 1, lambda a: np.diag([1, 1, 1, phase(a[0])])),
    (G.iswap_matrix, 1, lambda a: np.array([[1, 0, 0, 0], [0, np.cos(a[0]), 1j * np.sin(a[0]), 0],
                                            [0, 1j * np.sin(a[0]), np.cos(a[0]), 0], [0, 0, 0, 1]])),
    (G.u2_matrix, 2, lambda a: np.array([[1, -phase(a[1])], [phase(a[0]), phase(a[0] + a[1])]]) / np.sqrt(2)),
    (G.u3_matrix, 3, lambda a: np.array([[np.cos(a[0] / 2), -phase(a[2]) * np.sin(a[0] / 2)],
                                         [phase(a[1]) * np.sin(a[0] / 2), phase(a[1] + a[2]) * np.cos(a[0] / 2)]])),
]
BUILDER_IDS = [b[0].__name__ for b in BUILDERS]
# the host and both emulated GPUs
DEVICES = [0, 1000, 1001]
ONE_ANGLE = [b for b in BUILDERS if b[1] == 1]


def angles(rows, k, seed=0):
    return np.random.default_rng(seed).uniform(-3, 3, (rows, k))


class TestDtypeMaps:
    @pytest.mark.parametrize("fn, dtype, result", [
        (G.FLOAT_2_COMPLEX, kfloat32, kcomplex64), (G.FLOAT_2_COMPLEX, kfloat64, kcomplex128),
        (G.FLOAT_2_COMPLEX, kcomplex64, None), (G.FLOAT_2_COMPLEX, kcomplex128, None),
        (G.COMPLEX_2_FLOAT, kcomplex64, kfloat32), (G.COMPLEX_2_FLOAT, kcomplex128, kfloat64),
        (G.COMPLEX_2_FLOAT, kfloat32, None), (G.COMPLEX_2_FLOAT, kfloat64, None),
    ])
    def test_table(self, fn, dtype, result):
        t = QTensor([1 + 2j, 3 - 4j] if dtype >= kcomplex64 else [1.0, 3.0], dtype=dtype)
        before = t.to_numpy()
        out = fn(t)
        if result is None:
            assert out is t
        else:
            assert out is not t and out.dtype == result and out.shape == [2]
            np.testing.assert_array_equal(out.to_numpy(), [1, 3])
            np.testing.assert_array_equal(t.to_numpy(), before)

    @pytest.mark.parametrize("fn", [G.FLOAT_2_COMPLEX, G.COMPLEX_2_FLOAT])
    @pytest.mark.parametrize("dtype", [kint64, kbool, kint32])
    def test_other_dtypes_refused(self, fn, dtype):
        with pytest.raises(ValueError, match="^data type of complex or float is supported$"):
            fn(QTensor([1, 0], dtype=dtype))

    @pytest.mark.parametrize("fn", [G.FLOAT_2_COMPLEX, G.COMPLEX_2_FLOAT])
    def test_no_keyword_form(self, fn):
        with pytest.raises(TypeError):
            fn(param=QTensor([1.0]))
        with pytest.raises(TypeError):
            fn(QTensor([1.0]), QTensor([1.0]))
        with pytest.raises(TypeError, match=r"^%s: param should be a tensor, got float$" % fn.__name__):
            fn(0.5)

    def test_round_trip_keeps_values_and_graph(self):
        t = QTensor([0.25, -1.5], dtype=kfloat64, requires_grad=True)
        back = G.COMPLEX_2_FLOAT(G.FLOAT_2_COMPLEX(t))
        assert back is not t and back.dtype == kfloat64 and back.to_numpy().tolist() == [0.25, -1.5]
        tensor.sums(back * QTensor([2.0, 3.0], dtype=kfloat64)).backward()
        assert t.grad.to_numpy().tolist() == [2.0, 3.0]


class TestBuilders:
    @pytest.mark.parametrize("builder, expected", [
        (G.rx_matrix, [[0.9689124, -0.2474040j], [-0.2474040j, 0.9689124]]),
        (G.ry_matrix, [[0.9689124, -0.2474040], [0.2474040, 0.9689124]]),
        (G.rz_matrix, [[0.9689124 - 0.2474040j, 0], [0, 0.9689124 + 0.2474040j]]),
        (G.iswap_matrix, [[1, 0, 0, 0], [0, 0.8775826, 0.4794255j, 0], [0, 0.4794255j, 0.8775826, 0],
                          [0, 0, 0, 1]]),
    ])
    def test_values_at_half(self, builder, expected):
        m = builder(QTensor([[0.5]], dtype=kfloat32))
        assert m.dtype == kcomplex64
        np.testing.assert_allclose(m.to_numpy(), expected, atol=1e-6)

    @pytest.mark.parametrize("device", DEVICES)
    @pytest.mark.parametrize("builder, k, reference", BUILDERS, ids=BUILDER_IDS)
    @pytest.mark.parametrize("dtype, result", [(kfloat32, kcomplex64), (kfloat64, kcomplex128),
                                               (kcomplex64, kcomplex64), (kcomplex128, kcomplex128)])
    def test_batches_and_precision(self, builder, k, reference, dtype, result, device):
        a = angles(3, k)
        d = len(reference(a[0]))
        batch = builder(QTensor(a, dtype=dtype, device=device))
        assert batch.shape == [3, d, d] and batch.dtype == result and batch.device == device
        tol = 1e-5 if result == kcomplex64 else 1e-12
        for b in range(3):
            np.testing.assert_allclose(batch.to_numpy()[b], reference(a[b]), atol=tol)
        for one in (QTensor(a[:1], dtype=dtype, device=device), QTensor(a[0], dtype=dtype, device=device)):
            single = builder(one)
            assert single.shape == [d, d] and single.device == device
            np.testing.assert_allclose(single.to_numpy(), reference(a[0]), atol=tol)

    @pytest.mark.parametrize("builder, k, reference", BUILDERS, ids=BUILDER_IDS)
    def test_integer_angles_refused(self, builder, k, reference):
        with pytest.raises(ValueError, match="data type of complex or float is supported"):
            builder(QTensor([[1] * k], dtype=kint64))

    @pytest.mark.parametrize("builder, k, reference", BUILDERS, ids=BUILDER_IDS)
    def test_no_keyword_form(self, builder, k, reference):
        with pytest.raises(TypeError):
            builder(params=QTensor([[0.1] * k]))

    @pytest.mark.parametrize("device", DEVICES)
    @pytest.mark.parametrize("builder, k, reference", BUILDERS, ids=BUILDER_IDS)
    def test_gradient_equals_central_differences(self, builder, k, reference, device):
        a = angles(2, k, seed=1)
        rng = np.random.default_rng(2)
        d = len(reference(a[0]))
        wr, wi = rng.standard_normal((2, d, d)), rng.standard_normal((2, d, d))

        def loss_of(values):
            m = builder(values)
            return tensor.sums(tensor.real(m) * QTensor(wr, device=device) + tensor.imag(m) * QTensor(wi, device=device))

        p = QTensor(a, dtype=kfloat64, requires_grad=True, device=device)
        loss_of(p).backward()
        assert p.grad.device == device
        numeric = np.zeros_like(a)
        h = 1e-6
        for idx in np.ndindex(a.shape):
            up, down = a.copy(), a.copy()
            up[idx] += h
            down[idx] -= h
            numeric[idx] = (loss_of(QTensor(up, device=device)).item()
                            - loss_of(QTensor(down, device=device)).item()) / (2 * h)
        np.testing.assert_allclose(p.grad.to_numpy(), numeric, atol=1e-6)

    @pytest.mark.parametrize("builder, k, reference", ONE_ANGLE, ids=[b[0].__name__ for b in ONE_ANGLE])
    def test_composition_and_adjoint(self, builder, k, reference):
        t1, t2 = 0.7, -1.9
        m1, m2 = (builder(QTensor([[t]], dtype=kfloat64)).to_numpy() for t in (t1, t2))
        np.testing.assert_allclose(m1 @ m2, builder(QTensor([[t1 + t2]], dtype=kfloat64)).to_numpy(), atol=1e-12)
        np.testing.assert_allclose(m1.conj().T, builder(QTensor([[-t1]], dtype=kfloat64)).to_numpy(), atol=1e-12)
        np.testing.assert_allclose(m1 @ m1.conj().T, np.eye(len(m1)), atol=1e-12)

    def test_phase_gate_identities(self):
        def one(builder, *values):
            return builder(QTensor([list(values)], dtype=kfloat64)).to_numpy()
        theta, phi, lam = 0.9, -0.4, 2.2
        np.testing.assert_allclose(one(G.u3_matrix, theta, 0, 0), one(G.ry_matrix, theta), atol=1e-12)
        np.testing.assert_allclose(one(G.u3_matrix, np.pi / 2, phi, lam), one(G.u2_matrix, phi, lam), atol=1e-12)
        np.testing.assert_allclose(one(G.u2_matrix, phi, lam, 5.0), one(G.u2_matrix, phi, lam), atol=1e-12)
        np.testing.assert_allclose(one(G.cu1_matrix, phi)[2:, 2:], one(G.u1_matrix, phi), atol=1e-12)

    @pytest.mark.parametrize("builder, low, high", [(G.rzx_matrix, G.rx_matrix, G.rx_matrix),
                                                    (G.rzz_matrix, G.rz_matrix, G.rz_matrix)])
    def test_controlled_blocks(self, builder, low, high):
        theta = 0.8
        m = builder(QTensor([[theta]], dtype=kfloat64)).to_numpy()
        np.testing.assert_allclose(m[:2, :2], low(QTensor([[theta]], dtype=kfloat64)).to_numpy(), atol=1e-12)
        np.testing.assert_allclose(m[2:, 2:], high(QTensor([[-theta]], dtype=kfloat64)).to_numpy(), atol=1e-12)
        np.testing.assert_array_equal(m[:2, 2:], 0)
        np.testing.assert_array_equal(m[2:, :2], 0)

    @pytest.mark.parametrize("builder, k, reference", BUILDERS, ids=BUILDER_IDS)
    def test_angles_on_a_gpu_give_gpu_matrices(self, builder, k, reference, gpu):
        a = angles(2, k)
        m = builder(QTensor(a, dtype=kfloat32, device=gpu))
        assert m.device == gpu
        for b in range(2):
            np.testing.assert_allclose(m.to_numpy()[b], reference(a[b]), atol=1e-5)


# kind, angles per matrix, its builder
KINDS = [("rx", 1, G.rx_matrix), ("ry", 1, G.ry_matrix), ("rz", 1, G.rz_matrix), ("u1", 1, G.u1_matrix),
         ("rxx", 1, G.rxx_matrix), ("ryy", 1, G.ryy_matrix), ("rzz", 1, G.rzz_matrix), ("rzx", 1, G.rzx_matrix),
         ("cu1", 1, G.cu1_matrix), ("cr", 1, G.cu1_matrix), ("iswap", 1, G.iswap_matrix), ("u3", 3, G.u3_matrix)]
KIND_IDS = [kind for kind, _, _ in KINDS]
COMPLEX_OF = {kfloat32: kcomplex64, kfloat64: kcomplex128}


def bits(t):
    return QTensor(t).toCPU().to_numpy().tobytes()


class OneCallCounter:
    """Stands for the engine's functions in the builders' module and counts the one-call
    builds, so a test sees which path a builder took."""

    def __init__(self, kelto):
        self._kelto = kelto
        self.calls = 0

    def __getattr__(self, name):
        found = getattr(self._kelto, name)
        if name != "angle_gate_matrices":
            return found

        def counted(*args):
            self.calls += 1
            return found(*args)
        return counted


class TestOneEngineCall:
    """The one-call builders on the emulated GPUs give the host's bits: the emulated GPU
    runs the C library's cosine and sine, as the host loops do."""

    @pytest.mark.parametrize("device", [1000, 1001])
    @pytest.mark.parametrize("batch", [1, 33])
    @pytest.mark.parametrize("dtype", [kfloat32, kfloat64])
    @pytest.mark.parametrize("kind, k, builder", KINDS, ids=KIND_IDS)
    def test_gpu_matrices_and_gradients_equal_the_hosts(self, kind, k, builder, dtype, batch, device):
        rng = np.random.default_rng(batch)
        # wide angles, so the cosine's and sine's argument reduction shows too
        a = rng.uniform(-40, 40, (batch, k))
        host, gpu = QTensor(a, dtype=dtype), QTensor(a, dtype=dtype, device=device)
        on_host = G._kelto.angle_gate_matrices(kind, host.data)
        on_gpu = G._kelto.angle_gate_matrices(kind, gpu.data)
        d = on_host.shape[-1]
        assert QTensor(on_gpu).device == device and on_gpu.shape == [batch, d, d]
        assert bits(on_gpu) == bits(on_host)
        g = rng.standard_normal((batch, d, d)) + 1j * rng.standard_normal((batch, d, d))
        g_host, g_gpu = QTensor(g, dtype=COMPLEX_OF[dtype]), QTensor(g, dtype=COMPLEX_OF[dtype], device=device)
        grad_host = G._kelto.angle_gate_matrices_grad(kind, host.data, g_host.data)
        grad_gpu = G._kelto.angle_gate_matrices_grad(kind, gpu.data, g_gpu.data)
        assert QTensor(grad_gpu).device == device and grad_gpu.shape == [batch, k]
        assert bits(grad_gpu) == bits(grad_host)

    @pytest.mark.parametrize("device", [0, 1000])
    @pytest.mark.parametrize("rows", [None, 1, 4], ids=["[k]", "[1, k]", "[batch, k]"])
    @pytest.mark.parametrize("dtype", [kfloat32, kfloat64])
    @pytest.mark.parametrize("kind, k, builder", KINDS, ids=KIND_IDS)
    def test_float_angles_take_one_call_and_backward_reaches_them(self, kind, k, builder, dtype, rows, device,
                                                                  monkeypatch):
        counter = OneCallCounter(G._kelto)
        monkeypatch.setattr(G, "_kelto", counter)
        a = angles(rows or 1, k, seed=5)
        if rows is None:
            a = a[0]
        results = {}
        for where in (0, device):
            p = QTensor(a, dtype=dtype, device=where, requires_grad=True)
            m = builder(p)
            tensor.sums(tensor.real(m) * 0.5 + tensor.imag(m) * 2.0).backward()
            assert m.device == where and p.grad.device == where and m.dtype == COMPLEX_OF[dtype]
            assert m.shape == ([] if rows in (None, 1) else [rows]) + [m.shape[-1]] * 2
            results[where] = (bits(m), bits(p.grad))
        assert counter.calls == 2
        assert results[device] == results[0]

    @pytest.mark.parametrize("device", [1000])
    def test_complex_gpu_angles_keep_the_entry_by_entry_path(self, device, monkeypatch):
        counter = OneCallCounter(G._kelto)
        monkeypatch.setattr(G, "_kelto", counter)
        m = G.rx_matrix(QTensor([[0.5]], dtype=kcomplex64, device=device))
        assert counter.calls == 0 and m.device == device

    @pytest.mark.parametrize("angles_on, grad_on", [(1000, 0), (0, 1000), (1000, 1001)])
    def test_gradient_on_another_device_is_refused(self, angles_on, grad_on):
        p = QTensor([[0.3]], dtype=kfloat32, device=angles_on)
        g = QTensor(np.ones((1, 2, 2)), dtype=kcomplex64, device=grad_on)
        with pytest.raises(RuntimeError, match=r"angle_gate_matrices_grad\(\) needs the gradient on the angles' device"):
            G._kelto.angle_gate_matrices_grad("rx", p.data, g.data)

    def test_model_with_gpu_parameters_trains_as_on_the_host(self, gpu):
        points = np.random.default_rng(3).uniform(-np.pi, np.pi, (6, 2))
        start = np.random.default_rng(4).uniform(0, 2 * np.pi, 8)
        runs = {}
        for device in (0, gpu):
            model = AngleModel(start)
            x = QTensor(points, dtype=kfloat32)
            y = QTensor(np.cos(points[:, :1]), dtype=kfloat32)
            if device:
                model.toGPU(device)
                x, y = x.toGPU(device), y.toGPU(device)
            optimizer = Adam(model.parameters(), lr=0.1)
            losses = []
            for _ in range(8):
                optimizer.zero_grad()
                diff = model(x) - y
                loss = tensor.sums(diff * diff)
                loss.backward()
                optimizer._step()
                losses.append(loss.item())
            assert model.weights.device == device
            runs[device] = losses, model.weights.toCPU().to_numpy()
        assert runs[0][0][-1] < runs[0][0][0]
        np.testing.assert_allclose(runs[gpu][0], runs[0][0], rtol=1e-5)
        np.testing.assert_allclose(runs[gpu][1], runs[0][1], rtol=1e-5)


class AngleModel(Module):
    """Two features as RX and RY angles, then u3, rzz, iswap, rzx and cr of trained
    float32 weights; Pauli Z of wire 0."""

    def __init__(self, start):
        super().__init__()
        self.machine = SimMachine(3)
        self.weights = Parameter([8], initializer=lambda shape: start, dtype=kfloat32)

    def forward(self, x):
        m, w = self.machine, self.weights
        m.reset_states(x.shape[0])
        gc.rx(m, 0, x[:, [0]])
        gc.ry(m, 1, x[:, [1]])
        gc.u3(m, 2, w[0:3])
        gc.rzz(m, [0, 1], w[3])
        gc.iswap(m, [1, 2], w[4])
        gc.rzx(m, [2, 0], w[5])
        gc.cr(m, [0, 2], w[6])
        gc.ry(m, 0, w[7])
        return ro.expval(m, 0, gc.PauliZ())


class TestTables:
    def test_keys_and_shared_builders(self):
        assert list(G.mat_dict) == KEYS and list(G.double_mat_dict) == KEYS
        assert G.mat_dict["cr"] is G.mat_dict["cu1"] is G.cu1_matrix
        for key in KEYS:
            single, double = G.mat_dict[key], G.double_mat_dict[key]
            if callable(single):
                assert single is double
            else:
                assert single.dtype == kcomplex64 and double.dtype == kcomplex128 and single.shape == double.shape
                assert single.requires_grad is False and single.device == 0
                assert G.mat_dict[key] is single
        assert G.mat_dict["cnot"].shape == [4, 4] and G.mat_dict["toffoli"].shape == [8, 8]

    @pytest.mark.parametrize("key", ["x", "multirz", "p", "qubitunitary"])
    def test_missing_names(self, key):
        for table in (G.mat_dict, G.double_mat_dict):
            with pytest.raises(KeyError):
                table[key]

    @pytest.mark.parametrize("table, tol", [(G.mat_dict, 1e-6), (G.double_mat_dict, 1e-14)])
    def test_constants_are_unitary_and_related(self, table, tol):
        m = {k: v.to_numpy() for k, v in table.items() if not callable(v)}
        for value in m.values():
            np.testing.assert_allclose(value @ value.conj().T, np.eye(len(value)), atol=tol)
        np.testing.assert_allclose(m["sx"] @ m["sx"], m["paulix"], atol=tol)
        np.testing.assert_allclose(m["sswap"] @ m["sswap"], m["swap"], atol=tol)
        np.testing.assert_allclose(m["t"] @ m["t"], m["s"], atol=tol)
        assert set(m["sx"].real.reshape(-1)) == {0.5} and set(m["sx"].imag.reshape(-1)) == {0.5, -0.5}
        dtype = kfloat64 if table is G.double_mat_dict else kfloat32
        half_turn = QTensor([[np.pi / 2]], dtype=dtype)
        for key, builder in (("x1", G.rx_matrix), ("y1", G.ry_matrix), ("z1", G.rz_matrix)):
            np.testing.assert_allclose(m[key], builder(half_turn).to_numpy(), atol=tol)

    def test_controlled_gates_act_on_their_last_wires(self):
        m = {k: v.to_numpy() for k, v in G.double_mat_dict.items() if not callable(v)}
        np.testing.assert_array_equal(m["cnot"][2:, 2:], X)
        np.testing.assert_array_equal(m["cy"][2:, 2:], Y)
        np.testing.assert_array_equal(m["toffoli"][6:, 6:], X)
        np.testing.assert_array_equal(m["cswap"][4:, 4:], m["swap"])
        np.testing.assert_allclose(m["shadamard"], expm_pauli(np.pi / 4, Y), atol=1e-15)
