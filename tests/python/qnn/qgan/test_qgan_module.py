"""What loading the quantum GAN module binds: names, signatures, documentation and the plotting guard."""
import inspect
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import verazara.veRazara
from zazezad.nn import Module
from zazezad.qnn.qgan import gan_toolkit as gt
from zazezad.tensor import QTensor

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))

DEFINITION_ORDER = ["qgenrator_cir", "QGANAPI", "QGANLayer", "QuantumGenerator", "ClassicDiscriminator",
                    "_weights_cross_entropy", "_generate_gdata", "_parse_dict_fun", "_validate_kelto_grad",
                    "_validate_kelto_weights", "_validate_kelto_output", "_validate_kelto_input",
                    "_discretize_and_truncate", "_fun_to_create_default_circuit"]
API_METHODS = ["__init__", "_set_optims", "_set_data_grid", "_save_quantum_cir_parameters",
               "get_trained_quantum_parameters", "train", "_fun_of_update_results", "eval_metric", "eval",
               "get_circuits_with_trained_param", "load_param_and_eval"]
LAYER_METHODS = ["__init__", "forward", "_fun_calc_x_grad", "_grad_x", "_fun_calc_w_grad", "_grad"]


def defaults(fn):
    return [p.default for p in inspect.signature(fn).parameters.values() if p.default is not inspect.Parameter.empty]


def test_defaults():
    assert defaults(gt.QGANAPI.__init__) == [3, 2000, 2000, None, None, None, None, 1, "kl", 0.001, "tmp"]
    assert defaults(gt.QGANLayer.__init__) == ["parameter_shift", 0.01]
    assert defaults(gt.QuantumGenerator.__init__) == [1]
    assert defaults(gt.QGANAPI.eval) == [None]
    assert defaults(gt._validate_kelto_output) == [] and defaults(gt.QGANAPI.eval_metric) == []


def test_definition_order():
    names = [n for n in vars(gt) if n in DEFINITION_ORDER]
    assert names == DEFINITION_ORDER
    assert [n for n in vars(gt.QGANAPI) if n in API_METHODS] == API_METHODS
    assert [n for n in vars(gt.QGANLayer) if n in LAYER_METHODS] == LAYER_METHODS
    assert [n for n in vars(gt) if n != "__warningregistry__"][-1] == "__test__" and gt.__test__ == {}


def test_bindings_and_bases():
    assert gt.pm is verazara.veRazara and gt.CoreTensor is gt.zazezad._core.Tensor and gt.kfloat32 == 6
    assert gt.QGANAPI.__bases__ == (object,)
    assert all(issubclass(c, Module) for c in (gt.QGANLayer, gt.QuantumGenerator, gt.ClassicDiscriminator))
    assert all(not inspect.signature(f).parameters or all(
        p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in inspect.signature(f).parameters.values())
        for f in [getattr(gt, n) for n in DEFINITION_ORDER] + [getattr(gt.QGANAPI, n) for n in API_METHODS])


def test_annotations():
    assert gt.QGANAPI.eval_metric.__annotations__ == {"metric": str}
    assert gt.QGANLayer.__init__.__annotations__ == {"diff_method": str, "delta": float}
    assert gt.QGANLayer.forward.__annotations__ == {"x": QTensor}
    assert gt._validate_kelto_output.__annotations__ == {"batch_or_not": False}


@pytest.mark.parametrize("obj, text", [
    (gt, "qgan api"),
    (gt.qgenrator_cir, "quantum generator circuits"),
    (gt.QGANAPI, "QGAN class for random distribution generations"),
    (gt.QGANAPI._set_optims, "helper function for set optimizers"),
    (gt.QGANAPI._set_data_grid, "helper function for get data grid"),
    (gt.QGANAPI.get_trained_quantum_parameters,
     "get best trained quantum parameters numpy array based on metric\nreturn : parameters array"),
    (gt.QGANAPI.train, "train function"),
    (gt.QGANAPI._fun_of_update_results, "helper_function_for_update_results"),
    (gt.QGANAPI.eval_metric, "eval metric with input param\nparam param: quantum generator parameters array\n"
                             "param metric: metric string\nreturn: metric"),
    (gt.QGANAPI.eval, "eval real data distribution with trained best param.\n"
                      ":param compare_dist: numpy real data distribution 1-dim"),
    (gt.QGANAPI.get_circuits_with_trained_param,
     "get morvex circuit instance with trained parameters for qgan\nparam qubits: verazara allocated qubits."),
    (gt.QGANAPI.load_param_and_eval, "load param array and plot pdf\nparam param: quantum generator parameters array\n"
                                     "return: prob of quantum generator each statevector"),
    (gt.QGANLayer, "a zazezad module for qgan quantum circuit calculation. modified for qgan only."),
    (gt.QGANLayer.__init__, "a zazezad module for qgan quantum circuit calculation. modified for qgan only."),
    (gt.QGANLayer._fun_calc_x_grad, "helper_function_calc_x_grad"),
    (gt.QGANLayer._grad_x, "calculate input grad"),
    (gt.QGANLayer._fun_calc_w_grad, "_fun_calc_w_grad"),
    (gt.QGANLayer._grad, "get grad for parameters"),
    (gt.QuantumGenerator, "Quantum generator module, contains a trainable QGANLayer"),
    (gt.ClassicDiscriminator, "Classic discriminator module, contains a trainable classic neural network"),
    (gt._weights_cross_entropy, "Function for zazezad to calculated weighted CrossEntropy"),
    (gt._generate_gdata, "helper function for generate data"),
    (gt._parse_dict_fun, "Helper function to parse dict result"),
    (gt._validate_kelto_grad, "Helper function to parse grad"),
    (gt._validate_kelto_weights, "Helper function to parse weights"),
    (gt._validate_kelto_output, "Helper function to parse output"),
    (gt._validate_kelto_input, "Helper function to parse input"),
    (gt._fun_to_create_default_circuit, "create default circuits"),
])
def test_documentation_texts(obj, text):
    doc = obj.__doc__
    assert doc.startswith("\n") and doc.rstrip(" ").endswith("\n")
    # The layers' paragraphs of shapes may follow the text.
    assert inspect.cleandoc(doc) == text or inspect.cleandoc(doc).startswith(text + "\n\n")


def test_constructor_and_discretisation_texts():
    init = inspect.cleandoc(gt.QGANAPI.__init__.__doc__).splitlines()
    assert init[0] == "Init QGAN class for train and eval"
    params = [line.split(":")[1].split()[1] for line in init if line.startswith(":param")]
    assert params == list(inspect.signature(gt.QGANAPI.__init__).parameters)[1:]
    text = " ".join(init)
    assert "qgenrator_cir" in text and '"KL" for kl divergence' in text and '"CE" for CrossEntropy' in text
    assert "trains the parameters it holds" in text
    assert inspect.cleandoc(gt._discretize_and_truncate.__doc__).startswith(
        "Discretize & truncate classical data to enable digital encoding in qubit registers")
    assert gt.QGANAPI._save_quantum_cir_parameters.__doc__ is None


def run_python(code):
    env = dict(os.environ, PYTHONPATH=ROOT, ZAZEZAD_EMULATED_GPUS="0")
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          cwd=ROOT)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_the_module_loads_and_trains_without_matplotlib(tmp_path):
    out = run_python("""
        import sys
        sys.modules["matplotlib"] = None
        import numpy as np
        from zazezad.qnn.qgan import gan_toolkit as gt
        print("matplotlib" in vars(gt), "plt" in vars(gt))
        api = gt.QGANAPI(np.array([0., 1, 1, 2, 3, 2, 1, 0, 2]), num_qubits=2, batch_size=4, num_epochs=1,
                         if_save_param_dir=None)
        api.train()
        api.eval([0.0, 1.0])
        try:
            api.load_param_and_eval(api.get_trained_quantum_parameters())
        except NameError:
            print("no plotting")
    """)
    lines = out.splitlines()
    assert lines[0] == "False False" and lines[1] == "batch 0"
    assert lines[-2:] == ["try to plot result error.", "no plotting"]


def test_the_module_asks_for_tkagg_after_pyplot_loaded():
    out = run_python("""
        import sys
        import matplotlib
        asked = []
        matplotlib.use = lambda name, *a, **k: asked.append((name, "matplotlib.pyplot" in sys.modules))
        from zazezad.qnn.qgan import gan_toolkit as gt
        print(asked, gt.plt is sys.modules["matplotlib.pyplot"])
    """)
    assert out.strip() == "[('TkAgg', True)] True"
