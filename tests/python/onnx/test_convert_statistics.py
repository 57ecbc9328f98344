"""Mean, standard deviation, variance, Frobenius norm and maximum converters: node
chains, names and draws, and their numbers in onnxruntime against NumPy and the engine."""
import numpy as np
import pytest

from zazezad import tensor as T
from zazezad.onnx import convert, export

from converter_case import export_and_compare, initializer, op_types, run_nodes

pytestmark = pytest.mark.usefixtures("fresh_registry")

X23 = np.array([[1.0, -2.0, 0.5], [3.0, 0.25, -1.5]], np.float32)
X234 = np.arange(24, dtype=np.float32).reshape(2, 3, 4) * 0.25 - 2.0
X5 = np.array([0.5, -1.0, 2.0, 4.0, -3.0], np.float32)


def mean_nodes(shape, dim, keepdim, inits):
    nodes = []
    assert convert._mean_impl(["x"], shape, ["y"], dim, keepdim, inits, nodes) is None
    return nodes


@pytest.mark.parametrize("shape,dim,keepdim,types,first_out,draws", [
    ([2, 3], None, False, ["ReduceMean", "Reshape"], "y_not_reshaped_NODE_GLOBAL_ID_1", 1),
    ([2, 3], None, True, ["ReduceMean", "Reshape"], "y_not_reshaped_NODE_GLOBAL_ID_1", 1),
    ([5], 0, False, ["ReduceMean", "Reshape"], "y_noshape_NODE_GLOBAL_ID_1", 1),
    ([5], 0, 0, ["ReduceMean", "Reshape"], "y_noshape_NODE_GLOBAL_ID_1", 1),
    ([5], 0, True, ["ReduceMean"], "y", 0),
    ([2, 3], -1, False, ["ReduceMean"], "y", 0),
])
def test_mean_paths(shape, dim, keepdim, types, first_out, draws):
    inits = []
    nodes = mean_nodes(shape, dim, keepdim, inits)
    assert op_types(nodes) == types and nodes[0].output == [first_out]
    assert convert.node_idx == draws
    attrs = {a.name: a for a in nodes[0].attribute}
    assert ("axes" in attrs) == (dim is not None) and attrs["keepdims"].i == int(keepdim)
    if dim is not None:
        assert list(attrs["axes"].ints) == [dim]
    if len(nodes) == 2:
        assert list(nodes[1].input) == [first_out, "reshape_empty_init"] and nodes[1].output == ["y"]
        assert initializer(inits, "reshape_empty_init").tolist() == [1]
    else:
        assert inits == []


def test_two_reshaping_means_share_the_target():
    inits = []
    nodes = mean_nodes([2, 3], None, False, inits) + mean_nodes([5], 0, False, inits)
    assert len(inits) == 1 and nodes[3].input[1] == "reshape_empty_init"


@pytest.mark.parametrize("x,dim,keepdim", [
    (X23, None, False), (X23, None, True), (X23, 0, False), (X23, 1, True), (X23, -1, False),
    (X5, 0, False), (X5, 0, True), (X234, 1, False), (X234, None, False),
])
def test_mean_in_onnxruntime(x, dim, keepdim):
    inits = []
    nodes = mean_nodes(list(x.shape), dim, keepdim, inits)
    want = np.mean(x, axis=dim, keepdims=keepdim)
    if dim is None or (x.ndim == 1 and not keepdim):
        want = want.reshape([1])
    out = run_nodes(nodes, {"x": x}, {"y": want}, inits)["y"]
    np.testing.assert_allclose(out, want, rtol=1e-6)


def stat_nodes(impl, shape, dim, correction, keepdim, inits):
    nodes = []
    assert impl(["x"], shape, ["y"], dim, correction, keepdim, inits, nodes) is None
    return nodes


@pytest.mark.parametrize("impl,dim,correction,count,draws", [
    (convert._std_impl, None, 1, 12, 10), (convert._std_impl, None, 0, 6, 5),
    (convert._std_impl, 1, 1, 13, 11), (convert._std_impl, 1, 0, 8, 7),
    (convert._var_impl, None, 1, 11, 5), (convert._var_impl, None, 0, 5, 4),
    (convert._var_impl, 1, 1, 12, 7), (convert._var_impl, 1, 0, 7, 6),
], ids=["std-all-1", "std-all-0", "std-axis-1", "std-axis-0",
        "var-all-1", "var-all-0", "var-axis-1", "var-axis-0"])
def test_statistic_node_counts_and_draws(impl, dim, correction, count, draws):
    inits = []
    nodes = stat_nodes(impl, [2, 3], dim, correction, False, inits)
    assert len(nodes) == count and convert.node_idx == draws
    # A full reduction always ends in the Reshape to [1]; rank 2 along an axis in Identity.
    assert nodes[-1].op_type == ("Reshape" if dim is None else "Identity")
    assert nodes[-1].output == ["y"]
    names = [i.name for i in inits]
    assert names == (["[2, 3]_value", "1_value"] if dim is not None else []) + \
        (["reshape_empty_init"] if dim is None else [])


def test_std_names_follow_the_draws():
    nodes = stat_nodes(convert._std_impl, [2, 3], 1, 1, False, [])
    outs = [n.output[0] for n in nodes]
    assert outs == [
        "x_ReduceMean_keepdim_NODE_GLOBAL_ID_1", "[2, 3]_gather_1_NODE_GLOBAL_ID_2",
        "[2, 3]_axis_1_numel_NODE_GLOBAL_ID_3", "x_sub_v_NODE_GLOBAL_ID_4", "x_sub_sqr_NODE_GLOBAL_ID_5",
        "[2, 3]_axis_1_numel_NODE_GLOBAL_ID_3_float_NODE_GLOBAL_ID_6", "float_one_NODE_GLOBAL_ID_7",
        "x_sub_sqr_NODE_GLOBAL_ID_5_sub_sqr_mean",
        "x_sub_sqr_NODE_GLOBAL_ID_5_sub_sqr_mean_mul_[2, 3]_axis_1_numel_float_NODE_GLOBAL_ID_8",
        "[2, 3]_axis_1_numel_float_sub_one_NODE_GLOBAL_ID_9", "y_var_NODE_GLOBAL_ID_10",
        "y_noshaped_NODE_GLOBAL_ID_11", "y"]
    gather = nodes[1]
    assert list(gather.input) == ["[2, 3]_value", "1_value"]
    first = stat_nodes(convert._std_impl, [2, 3], None, 1, False, [])
    assert first[0].op_type == "Constant" and first[0].output == ["[2, 3]_numel_NODE_GLOBAL_ID_12"]
    assert "_axis_None_numel_float" in first[7].output[0]


def test_var_names_end_in_the_first_draw():
    nodes = stat_nodes(convert._var_impl, [2, 3], None, 1, False, [])
    outs = [n.output[0] for n in nodes]
    s1 = "_NODE_GLOBAL_ID_1"
    assert outs == [
        "[2, 3]_numel" + s1, "x_ReduceMean_keepdim" + s1, "x_sub_v_NODE_GLOBAL_ID_2",
        "x_sub_v_NODE_GLOBAL_ID_2_sub_sqr_NODE_GLOBAL_ID_3", "[2, 3]_numel_float" + s1,
        "float_one" + s1, "x_sub_sqr_mean_NODE_GLOBAL_ID_4",
        "x_sub_sqr_mean_mul_[2, 3]_axis_None_numel_float" + s1,
        "[2, 3]_axis_None_numel_float_sub_one" + s1, "y_noshaped_NODE_GLOBAL_ID_5", "y"]
    axis = stat_nodes(convert._var_impl, [2, 3], -1, 1, True, [])
    assert axis[5].output == ["[2, 3]_axis_-1_numel_NODE_GLOBAL_ID_8_float_NODE_GLOBAL_ID_6"]
    assert axis[1].output == ["[2, 3]_gather_-1_NODE_GLOBAL_ID_7"]


def ddof_reference(fn, x, dim, correction, keepdim):
    want = fn(x.astype(np.float64), axis=dim, ddof=correction, keepdims=keepdim).astype(np.float32)
    if dim is None or (x.ndim == 1 and not keepdim):
        want = np.asarray(want).reshape([1])
    return want


CASES = [(x, dim, keepdim) for x in (X23, X234) for dim in [None] + list(range(x.ndim)) + [-1]
         for keepdim in (False, True)] + [(X5, dim, keepdim) for dim in (None, 0) for keepdim in (False, True)]


@pytest.mark.parametrize("impl,fn", [(convert._std_impl, np.std), (convert._var_impl, np.var)],
                         ids=["std", "var"])
@pytest.mark.parametrize("correction", [0, 1])
@pytest.mark.parametrize("x,dim,keepdim", CASES)
def test_statistics_in_onnxruntime(impl, fn, correction, x, dim, keepdim):
    inits = []
    nodes = stat_nodes(impl, list(x.shape), dim, correction, keepdim, inits)
    want = ddof_reference(fn, x, dim, correction, keepdim)
    out = run_nodes(nodes, {"x": x}, {"y": want}, inits)["y"]
    np.testing.assert_allclose(out, want, rtol=1e-5, atol=1e-6)


@pytest.mark.parametrize("impl", [convert._std_impl, convert._var_impl], ids=["std", "var"])
def test_two_corrected_statistics_of_one_tensor_make_one_valid_graph(impl):
    inits, nodes = [], []
    impl(["x"], [2, 3], ["a"], None, 1, False, inits, nodes)
    impl(["x"], [2, 3], ["b"], None, 1, False, inits, nodes)
    impl(["x"], [2, 3], ["c"], 1, 1, False, inits, nodes)
    impl(["x"], [2, 3], ["d"], 1, 1, False, inits, nodes)
    want = {k: ddof_reference(np.std if impl is convert._std_impl else np.var, X23, d, 1, False)
            for k, d in (("a", None), ("b", None), ("c", 1), ("d", 1))}
    out = run_nodes(nodes, {"x": X23}, want, inits)
    for k in want:
        np.testing.assert_allclose(out[k], want[k], rtol=1e-5)
    assert [i.name for i in inits] == ["reshape_empty_init", "[2, 3]_value", "1_value"]


@pytest.mark.parametrize("x,axes,keepdims,last,inits_made", [
    (X23, None, False, "Reshape", ["reduce_reshape_1"]),
    (X23, None, True, "Reshape", ["reduce_reshape_1"]),
    (X23, 1, False, "Identity", ["fnorm_axes_1"]),
    (X23, -1, True, "Identity", ["fnorm_axes_-1"]),
    (np.array([3.0, -4.0, 1.0, 2.0], np.float32), 0, False, "Reshape", ["fnorm_axes_0", "reduce_reshape_1"]),
    (np.array([3.0, -4.0, 1.0, 2.0], np.float32), 0, 0, "Reshape", ["fnorm_axes_0", "reduce_reshape_1"]),
    (np.array([3.0, -4.0, 1.0, 2.0], np.float32), 0, True, "Identity", ["fnorm_axes_0"]),
])
def test_fnorm(x, axes, keepdims, last, inits_made):
    inits = []
    nodes = convert.convert_fnorm(["x"], [list(x.shape)], ["y"], {"axes": axes, "keepdims": keepdims}, inits)
    assert op_types(nodes) == ["Mul", "ReduceSum", "Sqrt", last] and convert.node_idx == 1
    assert nodes[0].output == ["x_square_NODE_GLOBAL_ID_1"]
    assert list(nodes[1].input) == ["x_square_NODE_GLOBAL_ID_1"] + ([] if axes is None else ["fnorm_axes_" + str(axes)])
    assert [i.name for i in inits] == inits_made
    if axes is not None:
        assert initializer(inits, "fnorm_axes_" + str(axes)).tolist() == [axes]
    want = np.sqrt(np.sum(x * x, axis=axes, keepdims=bool(keepdims)))
    if axes is None or (x.ndim == 1 and not keepdims):
        want = want.reshape([1])
    out = run_nodes(nodes, {"x": x}, {"y": want.astype(np.float32)}, inits)["y"]
    np.testing.assert_allclose(out, want, rtol=1e-6)


def test_max_over_all_elements_reshapes_by_the_shared_target():
    for _ in range(2):
        convert.get_global_onnx_node_id()
    inits = []
    nodes = convert.convert_max(["t5"], ["y"], {"axis": None, "keepdims": False}, inits)
    assert op_types(nodes) == ["ReduceMax", "Reshape"] and not nodes[0].attribute
    assert nodes[0].output == ["t5_reducemax_NODE_GLOBAL_ID_3"]
    assert list(nodes[1].input) == ["t5_reducemax_NODE_GLOBAL_ID_3", "reduce_reshape_1"]
    out = run_nodes(nodes, {"t5": X234}, {"y": np.array([X234.max()])}, inits)["y"]
    assert out.tolist() == [X234.max()]
    assert convert.convert_max(["t6"], ["z"], {"axis": None, "keepdims": True}, inits)[1].input[1] \
        == "reduce_reshape_1" and len(inits) == 1


@pytest.mark.parametrize("axis,keepdims,kept", [(1, True, 1), (1, None, 0), (-1, False, 0), (0, 5, 1)])
def test_max_along_an_axis(axis, keepdims, kept):
    nodes = convert.convert_max(["x"], ["y"], {"axis": axis, "keepdims": keepdims}, [])
    assert op_types(nodes) == ["ReduceMax"] and convert.node_idx == 1
    attrs = {a.name: a for a in nodes[0].attribute}
    assert list(attrs["axes"].ints) == [axis] and attrs["keepdims"].i == kept
    want = X234.max(axis=axis, keepdims=bool(kept))
    assert (run_nodes(nodes, {"x": X234}, {"y": want})["y"] == want).all()


# ---- traced models

def _front_end(impl, with_correction):
    """The record front end as the export calls it (standing in while the reduction
    converters of the other share are missing)."""
    def front(input_names, input_shapes, output_names, attr, init_list):
        nodes = []
        args = [attr["axes"], attr["keepdims"]]
        if with_correction:
            args.insert(1, 1 if attr["unbiased"] == True else 0)  # noqa: E712
        impl(input_names, input_shapes[0], list(output_names), *args, init_list, nodes)
        return nodes
    return front


@pytest.fixture
def front_ends(monkeypatch):
    for name, impl, with_correction in (("convert_mean", convert._mean_impl, False),
                                        ("convert_std", convert._std_impl, True),
                                        ("convert_var", convert._var_impl, True)):
        if not hasattr(convert, name):
            monkeypatch.setattr(export, name, _front_end(impl, with_correction), raising=False)


@pytest.mark.usefixtures("front_ends")
@pytest.mark.parametrize("fn", [
    lambda x: T.mean(x), lambda x: T.mean(x, 1), lambda x: T.mean(x, 0, True), lambda x: T.mean(x, -1),
    lambda x: T.std(x), lambda x: T.std(x, unbiased=False), lambda x: T.std(x, 1, True),
    lambda x: T.std(x, 2, False, False), lambda x: T.var(x), lambda x: T.var(x, 0, False, False),
    lambda x: T.var(x, -1, True), lambda x: T.max(x), lambda x: T.max(x, 1), lambda x: T.max(x, 2, True),
    lambda x: T.l2_norm(x),
    lambda x: (T.std(x, 1), T.std(x, 1), T.var(x), T.var(x), T.mean(x), T.max(x)),
    lambda x: (T.mean(x, None, True), T.std(x, None, True), T.var(x, None, True, False), T.max(x, None, True)),
], ids=["mean", "mean-1", "mean-0-kept", "mean-last", "std", "std-biased", "std-1-kept", "std-2-biased",
        "var", "var-0-biased", "var-last-kept", "max", "max-1", "max-2-kept", "l2_norm", "several",
        "all-kept"])
def test_traced_statistics_equal_the_engine(fn):
    export_and_compare(fn, X234)


@pytest.mark.usefixtures("front_ends")
@pytest.mark.parametrize("fn", [lambda x: T.mean(x, 0), lambda x: T.std(x, 0), lambda x: T.var(x, 0, True),
                                lambda x: T.std(x), lambda x: T.var(x, unbiased=False)],
                         ids=["mean", "std", "var-kept", "std-all", "var-all"])
def test_traced_statistics_of_a_vector_equal_the_engine(fn):
    export_and_compare(fn, X5)
