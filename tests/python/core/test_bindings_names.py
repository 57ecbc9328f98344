"""Every name bound on _core and _core.kelto, with its overloads in
registration order, their keyword names and defaults, as read from the
signatures pybind11 generates. Names whose native parts are not built yet are
listed as strict expected failures, so they flip when they land."""
import re

import numpy as np
import pytest

from zazezad import _core

kelto = _core.kelto

# An overload is a list of parameters: "name" or "name=default repr"; "*" is a
# positional parameter without a keyword name.
T = "*"
SCALAR_FAMILY = [[T], [T], [T], [T]]  # bool, int, float, complex


TENSOR_METHODS = {
    "__init__": [[]] + [["arr", "dev=0", "dtype=-1"]] * 12,
    "clone": [[]],
    "toCPU": [["dev=0"]],
    "CPU": [["dev=0"]],
    "GPU": [["dev=1000"]],
    "toGPU": [["dev"]],
    "toDtype": [["dtype", "if_new=False"]],
    "astype": [["new_dtype"]],
    "isCPU": [[]],
    "isGPU": [[]],
    "info": [[]],
    "getDeviceID": [["dev"]],
    "conj": [[]],
    "multinomial": [["in", "num_samples"]],
    "arange": [["start", "end", "step", "dev", "dtype"]],
    "range": [["start", "end", "step", "dev", "dtype"]],
    "linspace": [["start", "end", "steps", "dev", "dtype"]],
    "logspace": [["start", "end", "steps", "base", "dev", "dtype"]],
    "eye": [["rows", "offset", "dev", "dtype"]],
    "diag": [["k"]],
    "max": [[], ["axis", "keepdims"]],
    "argmax": [[], ["axis", "keepdims=False"]],
    "min": [[], ["axis", "keepdims=False"]],
    "argmin": [[], ["axis", "keepdims=False"]],
    "sum": [[], ["axis", "keepdims"]],
    "l2_norm": [[], ["axis", "keepdims=False"]],
    "l2_norm_grad": [["out_grad", "reduce_square_sum", "axis"]],
    "flip": [["axis"]],
    "mean": [[], ["axis", "keepdims=False"]],
    "median": [[], ["axis", "keepdims=False"]],
    "std": [["unbiased=True"], ["axis", "keepdims=False", "unbiased=True"]],
    "var": [["unbiased=True"], ["axis", "keepdims=False", "unbiased=True"]],
    **{
        name: [[]]
        for name in "abs acos asin atan ceil cos cosh exp floor log neg reciprocal round sign sin sinh square "
        "sqrt tan tanh neg_ reciprocal_ sqrt_".split()
    },
    "add_": SCALAR_FAMILY + [["A"]],
    "add": SCALAR_FAMILY + [["A"]],
    "add_tensor_list": [["As"]],
    **{name: SCALAR_FAMILY + [["A"]] for name in "sub_ sub mult_ mult div_ div".split()},
    "pow_": [["exp"]],
    "pow": [["exp"]],
    "clamp_": [["min", "max"], ["min", "max"]],
    "clamp": [["min", "max"], ["min", "max"]],
    "clamp_grad": [["out_grad", "min", "max"]],
    "sqrt_grad": [["out_grad"]],
    "tan_grad": [["out_grad"]],
    "maximum": [["A", "B"]],
    "minimum": [["A", "B"]],
    # One overload that reads the number by its kind: eight typed ones let a NumPy float
    # arrive as a truncated integer and an integer past a narrow dtype arrive wrapped.
    "fill_": [["v"]],
    "fill_rand_uniform_withbound_": [["min", "max"]],
    "fill_rand_uniform_": [["v"]],
    "fill_rand_signed_uniform_": [["v"]],
    "fill_rand_normal_": [["m", "s", "fast_math"]],
    "fill_rand_binary_": [["v"]],
    "swapaxis_": [["axis1", "axis2"]],
    "swapaxis": [["axis1", "axis2"]],
    "flatten": [["axis1=0", "axis2=-1"]],
    "transpose_": [["dims"], []],
    "transpose": [["dims"], []],
    "permute": [["dims"]],
    "permute_": [["dims"]],
    "reshape": [["new_shape"]],
    "reshape_": [["new_shape"]],
    "squeeze_": [["axis"], ["axis"], []],
    "squeeze": [["axis"], ["axis"], []],
    "unsqueeze_": [["axis=0"]],
    "unsqueeze": [["axis=0"]],
    "triu": [["axis=0"]],
    "tril": [["axis=0"]],
    "trace": [["k"]],
    "trace_grad": [["ograd", "shape", "k"]],
    "all": [[]],
    "any": [[]],
    "nonzero": [[]],
    "is_nonzero": [[]],
    **{name: [[]] for name in "isfinite isinf isnan isneginf isposinf logical_not".split()},
    **{
        name: [["A"]]
        for name in "logical_and logical_or logical_xor greater greater_equal less less_equal equal not_equal".split()
    },
    "sort": [["axis", "descending=False", "stable=True"]],
    "argsort": [["axis", "descending=False", "stable=True"]],
    # Tensor addon methods.
    "getShape": [[]],
    "adv_indexing": [["N", "M", "K", "mshape", "strides", "indices", "output_shape"]],
    "adv_indexing_grad": [["N", "M", "K", "mshape", "strides", "indices", "ingrad_shape"]],
    "set_adv_indexing": [["N", "M", "K", "mshape", "strides", "indices", "value"]],
    "set_adv_indexing_grad": [["N", "M", "K", "mshape", "strides", "indices", "out_shape"]],
    "select": [["indices"]],
    "select_bp": [["indices", "out_grad"]],
    "set_select": [["indices", "A"]],
    "set_select_bp": [["indices", "out_grad"]],
    "broadcast": [["A", "B"]],
    "broadcast_to": [["A", "shape"]],
    "element_pow": [["A", "B"]],
    "full": [["shape", "value", "dev", "dtype"]] * 10,
    "ones": [["shape", "dev", "dtype"]],
    "empty": [["shape", "dev", "dtype"]],
    "zeros": [["shape", "dev", "dtype"]],
    "randu": [["shape", "low", "high", "dev", "dtype"]],
    "randn": [["shape", "mean", "std", "dev", "dtype"]],
    "mult2D": [["A", "B", "ta=0", "tb=0"]],
    "bmm": [["A", "B", "ta=0", "tb=0"]],
    "matmul": [["A", "B", "ta=0", "tb=0"]],
}

TENSOR_ATTRIBUTES = {"device": True, "ndim": False, "size": False, "shape": False, "stride": False, "dtype": False}

LOSS_METHODS = {
    "__init__": [[T], ["name"]],
    "_backward": [["T", "Y", "D"]],
    "_forward": [["T", "Y"]],
    "clone": [[]],
    "assign": [[""]],
}

KELTO_FUNCTIONS = {
    "set_random_seed": [["seed"]],
    "get_random_seed": [[]],
    "all": [["A"]],
    "any": [["A"]],
    "concat": [["A", "shape"]],
    "tile": [["A", "reps"]],
    "TileGrad": [["t", "dims", "reps"]],
    "stack": [["A", "axis"]],
    "copyTensor": [["src", "dst"]],
    "show_tensor_map_info": [[]],
    "topK": [["A", "k", "axis=-1", "if_descent=True"]],
    "argtopK": [["A", "k", "axis=-1", "if_descent=True"]],
    "topKgrad": [["A", "grad", "k", "axis=-1", "if_descent"]],
    "sortgrad": [["A", "grad", "axis=-1", "if_descent=False", "stable=True"]],
    "pad_packed_sequence": [["A", "_lengths", "batch_first", "pad_value", "total_legnth"]],
    "pad_pack_sequence_backward": [["A", "_lengths", "batch_first=False"]],
    "pack_padded_sequence_backward": [["A", "input_size", "_batch_sizes", "batch_first=False"]],
    "pack_padded_sequence": [["A", "_lengths", "batch_first=False"]],
    "pad_sequence": [["A", "batch_first=False", "pad_value=0"]],
    "pad_sequence_grad": [["A", "batch_first=False", "input", "index"]],
    "cumsum": [["A", "axis=-1"]],
    "cumsumgrad": [["grad", "axis=-1"]],
    "log_softmax": [["input", "axis"]],
    "log_softmax_grad": [["out_grad", "out", "axis"]],
    "gather": [["input", "index", "axis"]],
    "scatter": [["self", "src", "index", "axis"]],
    "scatter_grad": [["self", "ingrad_shape", "indices", "axis", "if_src_grad"]],
    "gather_grad": [["input_grad", "out_grad", "index", "axis"]],
    "where": [["condition", "A", "B"]],
    "masked_fill_broadcast": [["in", "mask", "value"]] * 4,
    "masked_fill_broadcast_grad": [["out_grad", "mask", "in_grad"]],
    "mult_grad": [["out_grad", "other_opr"]],
    "div_dxgrad": [["out_grad", "y"]],
    "div_dygrad": [["out_grad", "out", "y"]],
    "exp_grad": [["out_grad", "result"]],
    "log_grad": [["out_grad", "input"]],
    "square_grad": [["out_grad", "input"]],
    "power_grad_of_base": [["out_grad", "input", "exp"]],
    "power_grad_of_exp": [["out_grad", "input", "exp", "out"]],
    "asin_grad": [["out_grad", "input"]],
    "acos_grad": [["out_grad", "input"]],
    "tanh_grad": [["out_grad", "output"]],
    "atan_grad": [["out_grad", "self"]],
    "kron": [["t1", "t2"]],
    "kron_t1grad": [["out_grad", "t1", "t2"]],
    "kron_t2grad": [["out_grad", "t1", "t2"]],
    "mean_all_grad": [["out_grad", "shape"]],
    "real": [["in"]],
    "imag": [["in"]],
    "eigvalsh": [["in"]],
    "eigh": [["in"]],
    "eigvalsh_grad": [["l_grad", "in"]],
    # The simulator's gate application and read-outs.
    "apply_gate": [["state", "matrix", "wires", "adjoint=False"]],
    "apply_gate_matrix_grad": [["out_grad", "state", "wires", "per_sample"]],
    "angle_gate_matrices": [["kind", "params"]],
    "angle_gate_matrices_grad": [["kind", "params", "out_grad"]],
    "wire_expectations": [["probs", "eigvals", "wires"]],
    "wire_expectations_grad": [["out_grad", "eigvals", "wires", "size"]],
    "wire_probabilities": [["values", "wires", "rows=-1"]],
    "wire_probabilities_grad": [["out_grad", "values", "wires", "rows=-1"]],
    "reduced_density_matrices": [["state", "kept", "rows=-1"]],
    "reduced_density_matrices_grad": [["out_grad", "state", "kept", "rows=-1"]],
    # Submodule addons.
    "getLoss": [["type"]],
    "Adamstep": [["params", "grad", "lr", "beta1", "beta2", "epsilon", "t", "mT", "vT", "maxvcap", "if_amsgrad"]],
    "SGDstep": [["param", "grad", "lr", "mT", "momentum", "nesterov"]],
    "AdamDeltaStep": [["param", "grad", "lr", "beta", "espilon", "mT", "aT"]],
    "AdamGradStep": [["param", "grad", "lr", "espilon", "mT"]],
    "AdamMaxStep": [["param", "grad", "lr", "beta1", "beta2", "espilon", "t", "mT", "vT"]],
    "RmsPropStep": [["param", "grad", "lr", "beta", "espilon", "mT"]],
    "IfUseDynamicGPUMem": [[]],
    "SetUseDynamicGPUMem": [["flag"]],
    "DumpGpuMemInfo": [["flag=1000"]],
    "IfUseDynamicCPUMem": [[]],
    "SetUseDynamicCPUMem": [["flag"]],
    "GetGPUDeviceCount": [[]],
    "if_gpu_compiled": [[]],
}


CONV_DEFAULTS = ["use_bias=True", "groups=1"]
POOL_2D = ["pool_size=[2, 2]", "strides=[2, 2]"]
POOL_1D = ["pool_size=[2]", "strides=[2]"]
KELTO_FACTORIES = {
    "_Activation": [["activation", "params=[]", "name=''"]],
    "_Softmax": [["axis=-1", "name=''"]],
    "_Conv2D": [
        ["filters", "kernel_size", "strides=[1, 1]", "padding='same'", *CONV_DEFAULTS, "dilation_rate=[1, 1]", "name=''"],
        ["filters", "kernel_size", "strides=[1, 1]", "padding=[0, 0]", *CONV_DEFAULTS, "dilation_rate=[1, 1]", "name=''"],
    ],
    "_Conv1D": [
        ["filters", "kernel_size", "strides=[1]", "padding='same'", *CONV_DEFAULTS, "dilation_rate=[1]", "name=''"],
        ["filters", "kernel_size", "strides=[1]", "padding=[0]", *CONV_DEFAULTS, "dilation_rate=[1]", "name=''"],
    ],
    "_ConvT2D": [
        ["filters", "kernel_size", "strides=[1, 1]", "padding='same'", *CONV_DEFAULTS, "dilation_rate=[1, 1]", "name=''"],
        ["filters", "kernel_size", "strides=[1, 1]", "padding=[0, 0]", *CONV_DEFAULTS, "dilation_rate=[1, 1]", "name=''"],
    ],
    "_Linear": [["ndim", "use_bias=True", "name=''"]],
    "_PixelShuffle": [["upscale_factors", "name=''"]],
    "_PixelUnshuffle": [["upscale_factors", "name=''"]],
    "_Embedding": [["vocsize", "output_dim", "name=''"]],
    "_BatchNormalization": [["affine", "momentum=0.9900000095367432", "epsilon=9.999999747378752e-06", "name=''"]],
    "_LayerNormalization": [["affine", "epsilon=9.999999747378752e-06", "name=''"]],
    "GroupNormalization": [["parent", "groups", "epsilon=0.0010000000474974513", "affine=True", "name=''"]],
    "_MaxPool2D": [[*POOL_2D, "padding='valid'", "name=''"], [*POOL_2D, "padding=[0, 0]", "name=''"]],
    "_AvgPool2D": [[*POOL_2D, "padding='valid'", "name=''"], [*POOL_2D, "padding=[0, 0]", "name=''"]],
}

POOL_1D_FACTORIES = {
    "_MaxPool1D": [[*POOL_1D, "padding='valid'", "name=''"], [*POOL_1D, "padding=[0]", "name=''"]],
    "_AvgPool1D": [[*POOL_1D, "padding='valid'", "name=''"], [*POOL_1D, "padding=[0]", "name=''"]],
}

LAYER_METHODS = {
    "__init__": [[T]],
    "forward": [[]],
    "_forward": [["w", "b", "x"], ["w", "b", "x", "mode"], ["w", "b", "x", "mode", "global_mean", "global_variance"], ["x"]],
    "backward": [[], [T]],
    "_backward": [
        ["y_grad"],
        ["y_grad", "mp_cache_indice"],
        ["y_grad", "y", "x"],
        ["w", "b", "x", "y_grad", "node"],
        ["w", "b", "x", "y_grad", "opa", "var", "node"],
        ["w", "b", "x", "y_grad", "fwd_cache", "node"],
    ],
    "_get_saved_var": [[]],
    "_get_fwd_cache": [[]],
    "_get_saved_opa": [[]],
    "update_weights": [["w", "bias"]],
    "update_deltas": [["delta y", "delta x"]],
}


def split_top_level(text):
    """Splits a parameter list at the commas outside brackets and quotes."""
    parts, depth, quote, start = [], 0, None, 0
    for i, ch in enumerate(text):
        if quote:
            quote = None if ch == quote else quote
        elif ch in "'\"":
            quote = ch
        elif ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    if text[start:].strip():
        parts.append(text[start:].strip())
    return parts


def overloads_of(function, name, method):
    """The parameter lists of each overload, in registration order."""
    signature = re.compile(r"^(?:\d+\. )?" + re.escape(name) + r"\((.*)\) -> ")
    result = []
    for line in (function.__doc__ or "").splitlines():
        match = signature.match(line)
        if not match:
            continue
        params = []
        for part in split_top_level(match.group(1)):
            head, _, default = part.partition(" = ")
            params.append(head.rpartition(":")[0].strip() + ("=" + default if default else ""))
        if method and params and params[0] == "self":
            params = params[1:]
        result.append(params)
    return result


def matches(actual, expected):
    if len(actual) != len(expected):
        return False
    for got_overload, want_overload in zip(actual, expected):
        if len(got_overload) != len(want_overload):
            return False
        for got, want in zip(got_overload, want_overload):
            if want == T:
                if not re.fullmatch(r"arg\d+", got):
                    return False
            elif got != want:
                return False
    return True


def check(owner, name, expected, method):
    assert hasattr(owner, name), f"{name} is not bound"
    actual = overloads_of(getattr(owner, name), name, method)
    assert matches(actual, expected), f"{name}: bound as {actual}, expected {expected}"


def cases(table, reason=None):
    marks = [pytest.mark.xfail(strict=True, reason=reason)] if reason else []
    return [pytest.param(name, overloads, id=name, marks=marks) for name, overloads in table.items()]


@pytest.mark.parametrize("name, expected", cases(TENSOR_METHODS))
def test_tensor_method(name, expected):
    check(_core.Tensor, name, expected, method=True)


@pytest.mark.parametrize("name, writable", TENSOR_ATTRIBUTES.items())
def test_tensor_attribute(name, writable):
    attribute = getattr(_core.Tensor, name)
    assert isinstance(attribute, property)
    assert (attribute.fset is not None) == writable


@pytest.mark.parametrize("cls", ["complex64", "complex128"])
def test_complex_scalar_classes(cls):
    check(getattr(_core, cls), "__init__", [[T, T]], method=True)


@pytest.mark.parametrize("name, expected", cases(LOSS_METHODS))
def test_loss_method(name, expected):
    check(_core.Loss, name, expected, method=True)


def test_loss_name_attribute():
    assert isinstance(_core.Loss.name, property) and _core.Loss.name.fset is not None


def test_layer_class_is_bound():
    assert hasattr(_core, "Layer")


@pytest.mark.parametrize("name, expected", cases(LAYER_METHODS))
def test_layer_method(name, expected):
    check(_core.Layer, name, expected, method=True)
    for attribute in ("name", "trainable", "mem_level"):
        assert getattr(_core.Layer, attribute).fset is not None


@pytest.mark.parametrize(
    "name, expected",
    cases(KELTO_FUNCTIONS) + cases(KELTO_FACTORIES) + cases(POOL_1D_FACTORIES),
)
def test_kelto_function(name, expected):
    check(kelto, name, expected, method=False)


# The simulator's functions with "T" at each tensor argument: a None there is
# refused by the binding before any native code reads it.
SIMULATOR_CALLS = [
    ("apply_gate", ["T", "T", [0]]),
    ("apply_gate_matrix_grad", ["T", "T", [0], False]),
    ("angle_gate_matrices", ["rx", "T"]),
    ("angle_gate_matrices_grad", ["rx", "T", "T"]),
    ("wire_expectations", ["T", "T", [0]]),
    ("wire_expectations_grad", ["T", "T", [0], 2]),
    ("wire_probabilities", ["T", [0]]),
    ("wire_probabilities_grad", ["T", "T", [0]]),
    ("reduced_density_matrices", ["T", [0]]),
    ("reduced_density_matrices_grad", ["T", "T", [0]]),
]


@pytest.mark.parametrize(
    "name, args, position",
    [(name, args, i) for name, args in SIMULATOR_CALLS for i, a in enumerate(args) if a == "T"],
)
def test_simulator_function_refuses_none_tensor(name, args, position):
    some = _core.Tensor(np.zeros((1, 2), dtype=np.complex64))
    call = [None if i == position else (some if a == "T" else a) for i, a in enumerate(args)]
    with pytest.raises(TypeError):
        getattr(kelto, name)(*call)


def test_kelto_device_constants():
    assert kelto.DEV_CPU == 0
    assert [getattr(kelto, f"DEV_GPU_{k}") for k in range(8)] == list(range(1000, 1008))


def docstring_of(function):
    """The text pybind11 places after the generated signature line."""
    return function.__doc__.split("\n", 1)[1].strip("\n") if "\n" in function.__doc__ else ""


@pytest.mark.parametrize(
    "name, text",
    [
        ("set_random_seed", "set_random_seed"),
        ("get_random_seed", "get_random_seed"),
        ("all", "if all data in tensor is non-zero"),
        ("any", "if any data in tensor is non-zero"),
        ("concat", " concat a vector of tensor ptr to a new tensor ."),
        ("tile", " repeat a tensor  to a new tensor along repeat times of each dim."),
        ("TileGrad", " get grad of tile operation"),
        ("stack", " stack a vector of tensor ptr to a new tensor ."),
        ("copyTensor", " "),
        ("topK", "topk"),
        ("argtopK", "argtopk"),
        ("topKgrad", "topk"),
        ("sortgrad", "sort_grad_templates"),
        ("pad_pack_sequence_backward", "pad_pack_sequence_backward"),
        ("pack_padded_sequence_backward", "pack_padded_sequence_backward"),
        ("pack_padded_sequence", "pack_padded_sequence"),
        ("pad_sequence", "pad_sequence"),
        ("pad_sequence_grad", "pad_sequence_grad"),
        ("cumsum", "cumsum"),
        ("cumsumgrad", "cumsumgrad"),
        ("log_softmax", "log_softmax"),
        ("log_softmax_grad", "log_softmax_grad"),
        ("gather", "gather"),
        ("scatter", "scatter"),
        ("scatter_grad", "scatter_grad"),
        ("gather_grad", "gather_grad"),
        ("getLoss", "C++: kelto::getLoss(string) --> class Loss*"),
        ("Adamstep", " "),
        ("SGDstep", "C++: kelto::SGDstep(class Tensor*), List<float>,..."),
        ("AdamDeltaStep", "C++: kelto::AdamDeltaStep(class Tensor*), List<float>,..."),
        ("AdamGradStep", "C++: kelto::AdamGradStep(class Tensor*), List<float>,..."),
        ("AdamMaxStep", "C++: kelto::AdamMaxStep(class Tensor*), List<float>,..."),
        ("RmsPropStep", "C++: kelto::RmsPropStep(class Tensor*), List<float>,..."),
        ("IfUseDynamicGPUMem", "ConfigIfUseDynamicGPUMem"),
        ("SetUseDynamicGPUMem", "ConfigSetUseDynamicGPUMem"),
        ("DumpGpuMemInfo", "ConfigDumpGpuMemInfo"),
        ("IfUseDynamicCPUMem", "ConfigIfUseDynamicCPUMem"),
        ("SetUseDynamicCPUMem", "ConfigSetUseDynamicCPUMem"),
        ("GetGPUDeviceCount", "GetGPUDeviceCount"),
        ("if_gpu_compiled", "if_gpu_compiled"),
    ],
)
def test_kelto_docstring(name, text):
    assert docstring_of(getattr(kelto, name)) == text


@pytest.mark.parametrize(
    "name, text",
    [
        ("toCPU", "Move a tensor to the CPU.\n\nC++: Tensor::toCPU(int) --> void"),
        ("CPU", "Clone a new tensor to the CPU."),
        ("GPU", "Clone a new tensor to the GPU."),
        ("toGPU", "Move a tensor to the GPU.\n\nC++: Tensor::toGPU(int) --> void"),
        ("isCPU", "Check if the tensor is in CPU.\n\n  \n int\n\nC++: Tensor::isCPU() --> int"),
        ("isGPU", "Check if the tensor is in GPU.\n\n  \n int\n\nC++: Tensor::isGPU() --> int"),
        ("info", "Print shape, device and size information.\n\n  \n    void\n\nC++: Tensor::info() --> void"),
        ("l2_norm_grad", "l2_norm_grad with axis"),
        ("flip", "flip"),
        ("neg_", "In-place element-wise change of sign operation.\n\nC++: Tensor::neg_() --> void"),
        ("reciprocal_", "In-place element-wise reciprocal operation.\n\nC++: Tensor::reciprocal_() --> void"),
        ("sqrt_", "In-place element-wise square root operation.\n\nC++: Tensor::sqrt_() --> void"),
        ("swapaxis_", "C++: Tensor::swapaxis_(int, int) --> void"),
        ("permute", "calculate permutation for tensor ,and output to new tensor"),
        ("permute_", "calculate permutation for tensor in-place"),
        ("reshape", "C++: Tensor::reshape(const vector<int>&) --> Tensor*"),
        ("reshape_", "C++: Tensor::reshape_(const vector<int>&) --> void"),
        ("all", "Test whether all elements evaluate to True.\n\n  \n    bool\n\nC++: Tensor::all() --> bool"),
        ("any", "Test whether any element evaluates to True.\n\n  \n    bool\n\nC++: Tensor::any() --> bool"),
        ("arange", " "),
        ("linspace", " "),
    ],
)
def test_tensor_docstring(name, text):
    assert docstring_of(getattr(_core.Tensor, name)) == text


def test_copy_tensor_writes_only_its_destination():
    src = _core.Tensor(np.arange(4.0))
    dst = _core.Tensor(np.zeros(4))
    assert kelto.copyTensor(src, dst=dst) is None
    np.testing.assert_array_equal(np.asarray(dst), np.arange(4.0))
    np.testing.assert_array_equal(np.asarray(src), np.arange(4.0))
    with pytest.raises(TypeError):
        kelto.copyTensor(src, None)
