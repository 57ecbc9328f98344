import inspect
import os
import subprocess
import sys
import textwrap

import matplotlib
import numpy as np
import pytest

import verazara
import zazezad.tensor
from zazezad.tensor import QTensor

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))

BOUND_IN_ORDER = ["os", "pickle", "np", "pm", "QTensor", "tensor", "BinaryCrossEntropy", "SPSA", "matplotlib", "plt",
                  "QuantumKernel_Kelto", "gen_vqc_qsvm_data", "_batch_data", "_check_random_state", "_resample",
                  "_shuffle", "_data_encode_block_for_qsvm", "_vqc_block_for_qsvm", "_measure_op_for_qsvm",
                  "_assign_label", "_return_probabilities", "_qcir_func", "vqc_qsvm", "__test__"]


def test_bindings_in_order(cs):
    names = list(vars(cs))
    assert [n for n in names if n in BOUND_IN_ORDER] == BOUND_IN_ORDER
    assert names[-1] == "__test__" and cs.__test__ == {}
    assert cs.pm is verazara and cs.np is np and cs.QTensor is QTensor and cs.tensor is zazezad.tensor.tensor
    assert cs.plt is sys.modules["matplotlib.pyplot"] and cs.matplotlib is matplotlib


@pytest.mark.parametrize("name, defaults, kwdefaults", [
    ("QuantumKernel_Kelto.__init__", (900, None, None, None), None),
    ("QuantumKernel_Kelto.evaluate", (None,), None),
    ("QuantumKernel_Kelto.build_circuit", None, None),
    ("gen_vqc_qsvm_data", (20, 10, 0.3), None),
    ("_batch_data", (None, -1), None),
    ("_resample", None, {"replace": True, "n_samples": None, "random_state": None}),
    ("_shuffle", None, {"random_state": None, "n_samples": None}),
    ("_vqc_block_for_qsvm", (3,), None),
    ("_measure_op_for_qsvm", (1024,), None),
    ("_qcir_func", (False,), None),
    ("vqc_qsvm.__init__", (40, 40, 3), None),
    ("vqc_qsvm.save_thetas", ("RLT",), None),
    ("vqc_qsvm.train", (False,), None),
    ("vqc_qsvm.predict", (None,), None),
    ("vqc_qsvm.plot", None, None),
])
def test_defaults(cs, name, defaults, kwdefaults):
    owner, _, attr = name.rpartition(".")
    f = getattr(getattr(cs, owner), attr) if owner else getattr(cs, attr)
    assert f.__defaults__ == defaults and f.__kwdefaults__ == kwdefaults
    assert f.__qualname__ == name and f.__module__ == "zazezad.qnn.svm.circuit_svm"
    if kwdefaults:
        assert list(f.__kwdefaults__) == list(kwdefaults)


def test_annotations(cs):
    assert cs.QuantumKernel_Kelto.__init__.__annotations__ == {"batch_size": "int", "return": None}
    annotations = cs.QuantumKernel_Kelto.evaluate.__annotations__
    assert list(annotations) == ["x_vec", "y_vec", "return"] and all(v is np.ndarray for v in annotations.values())
    assert cs.gen_vqc_qsvm_data.__annotations__ == {}


def test_signatures(cs):
    assert list(inspect.signature(cs.vqc_qsvm.plot).parameters) == \
        ["self", "train_features", "test_features", "train_labels", "test_labels", "samples"]
    assert list(inspect.signature(cs._qcir_func).parameters) == ["x", "w", "qlists", "machine", "rep",
                                                                 "if_directly_run"]
    for call in (lambda: cs._check_random_state(seed=None), lambda: cs._check_random_state(),
                 lambda: cs._check_random_state(1, 2)):
        with pytest.raises(TypeError):
            call()


def test_classes_and_docstrings(cs):
    for cls in (cs.QuantumKernel_Kelto, cs.vqc_qsvm):
        assert cls.__bases__ == (object,) and type(cls) is type and cls.__doc__ is None
        assert cls.__module__ == "zazezad.qnn.svm.circuit_svm"
    openings = {
        cs.gen_vqc_qsvm_data: "Genertae data for vqc qvm algorithm,the data has '0','1' two labels",
        cs._resample: "Resample arrays or sparse matrices in a consistent way.",
        cs._assign_label: "Classes = 2:",
        cs.vqc_qsvm.save_thetas: "Save trained parameters into a pickle file and draw the cir png.",
        cs.vqc_qsvm.train: "Use train data to run morvex circuit and optimize parameters.",
        cs.vqc_qsvm._loss: "输入所有数据, 输入plus 或minus theta计算单边delta.",
        cs.vqc_qsvm.predict: "Use data to run morvex circuit and get accuracy if labels are given.",
        cs.vqc_qsvm.plot: "Plot data",
    }
    for f, line in openings.items():
        assert f.__doc__.strip().splitlines()[0] == line
    assert cs._batch_data.__doc__ == " batch data "
    assert cs.gen_vqc_qsvm_data.__doc__.startswith("\n    Genertae") and cs.gen_vqc_qsvm_data.__doc__.endswith("\n    ")
    assert "http" not in cs.gen_vqc_qsvm_data.__doc__ + cs.vqc_qsvm.__init__.__doc__
    for f in (cs.vqc_qsvm._ce_cost_fun, cs.QuantumKernel_Kelto.evaluate, cs._shuffle, cs._qcir_func):
        assert f.__doc__ is None


def run_python(code):
    env = dict(os.environ, PYTHONPATH=ROOT, MPLBACKEND="Agg")
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          cwd=ROOT)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_a_missing_optimizer_fails_the_import():
    out = run_python("""
        import sys
        import zazezad.qnn.opt
        del zazezad.qnn.opt.SPSA
        try:
            import zazezad.qnn.svm.circuit_svm
        except ImportError as e:
            print("SPSA" in str(e), "zazezad.qnn.svm.circuit_svm" in sys.modules)
    """)
    assert out.strip() == "True False"


def test_the_backend_choice_never_fails_the_import():
    out = run_python("""
        import sys
        import matplotlib
        def refuse(*args, **kwargs):
            raise KeyboardInterrupt
        matplotlib.use = refuse
        try:
            raise LookupError("handled")
        except LookupError as handled:
            from zazezad.qnn.svm import circuit_svm as cs
            print(sys.exc_info()[1] is handled, cs.plt is sys.modules["matplotlib.pyplot"])
    """)
    assert out.strip() == "True True"


# What the module relies on of the SDK and the tensor module.

def test_u2_with_zero_and_pi_is_the_hadamard():
    states = []
    for gate in (lambda q: verazara.U2(q, 0, np.pi), verazara.H):
        m = verazara.CPUQVM()
        m.init_qvm()
        q = m.qAlloc_many(1)
        prog = verazara.QProg()
        prog.insert(verazara.U1(q[0], 0.4))
        prog.insert(gate(q[0]))
        m.directly_run(prog)
        states.append(np.array(m.get_qstate()))
    np.testing.assert_allclose(states[0], states[1], atol=1e-12)


def test_nested_circuits_measure_in_place_and_shots_leave_numpy_alone():
    m = verazara.CPUQVM()
    m.init_qvm()
    q, c = m.qAlloc_many(2), m.cAlloc_many(2)
    inner = verazara.GateCircuit()
    inner.insert(verazara.X(q[1]))
    outer = verazara.GateCircuit()
    outer.insert(inner)
    prog = verazara.QProg()
    prog.insert(outer)
    prog << verazara.measure_all(q, c)
    assert len(str(prog).splitlines()) == 3
    np.random.seed(5)
    state = np.random.get_state()[1].copy()
    counts = m.run_with_configuration(prog, c, 1024)
    assert list(counts.values()) == [1024] and counts.get("00") is None
    assert np.array_equal(np.random.get_state()[1], state)


def test_draw_writes_a_picture(tmp_path):
    m = verazara.CPUQVM()
    m.init_qvm()
    q = m.qAlloc_many(1)
    prog = verazara.QProg()
    prog.insert(verazara.H(q[0]))
    verazara.draw_qprog(prog, "pic", filename=str(tmp_path / "p.png"))
    assert (tmp_path / "p.png").read_bytes()[:4] == b"\x89PNG"


def test_tensor_operations_the_cost_uses():
    t = QTensor(np.array([[0.25, 0.75]]))
    assert len(t.shape) == 2 and t.shape[1] == 2 and t.size == 2
    assert t.to_numpy().dtype == np.float64 and t.to_numpy().tolist() == [[0.25, 0.75]]
    tensor = zazezad.tensor.tensor
    assert tensor.ones([2]).to_numpy().tolist() == [1.0, 1.0]
    assert tensor.reshape(QTensor(np.arange(4.0)), [2, 2]).to_numpy().tolist() == [[0, 1], [2, 3]]
    assert tensor.matmul(QTensor(np.eye(2)), QTensor(np.ones((2, 1)))).to_numpy().tolist() == [[1], [1]]
    assert tensor.maximum(tensor.log(QTensor(np.array([1.0, 1e-90]))), QTensor(np.array([-100.0, -100.0]))) \
        .to_numpy().tolist() == [0.0, -100.0]
