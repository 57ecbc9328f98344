"""Export records of the circuit layers and their ONNX nodes."""
import re

import numpy as np
import onnx
import pytest

import verazara
from zazezad.nn.module import Module
from zazezad.onnx import export
from zazezad.qnn import hybridlayer as hl
from zazezad.tensor import QTensor


@pytest.fixture
def switches():
    """Sets the export switches for one test and restores them afterwards."""
    saved = dict(export.global_dict)

    def set_(save_constant=True, save_opinfo=True):
        export.set_global_onnx_convert_config_value("save_constant", save_constant)
        export.set_global_onnx_convert_config_value("save_opinfo", save_opinfo)
    yield set_
    export.global_dict.update(saved)


def two_outputs(input, param, *rest):
    return [float(np.sum(input) * param[0]), float(np.cos(param[1]))]


def with_program(input, param, qubits, cubits, machine):
    prog = verazara.QProg()
    for i, value in enumerate(input):
        prog << verazara.RY(qubits[i % len(qubits)], float(value))
    for i, value in enumerate(param):
        prog << verazara.RZ(qubits[i % len(qubits)], float(value))
    return [float(np.sum(input))], prog


def test_hybrid_layer_record(switches):
    switches()
    layer = hl.HybridLayer(two_outputs, 6, "cpu", 2)
    x = QTensor(np.ones((4, 3), dtype=np.float32))
    y = layer(x)
    info = y.oplinkinfo
    assert info.opid == str(id(x)) + "_qlayer_" + str(id(y))
    assert info.opname == "HybridLayer"
    assert info.op_input_id_lists == [str(id(x)), str(id(layer.m_para))]
    assert info.op_input_shape_lists == [[4, 3], [6]]
    assert info.op_output_id_lists == [str(id(y))] and info.op_output_shape_list == [[4, 2]]
    assert list(info.op_attribute) == ["machine_type", "qubits_num", "input_shape", "output_shape"]
    assert info.op_para_buffer_id_lists == [] and info.op_para_buffer_shape_lists == []
    assert info.op_input_dtype_lists == [6, 6] and info.op_output_dtype_lists == [6]
    [link] = y.link_nodes
    assert link.tensor is x and link.df is None and link.name == " qlayer "
    layer._attr["later"] = 1
    assert "later" not in info.op_attribute


def test_v2_record_literals(switches):
    switches()
    layer = hl.HybridLayerV2(lambda x, w: [float(w[0])], 1)
    x = QTensor(np.ones((2, 3), dtype=np.float32))
    y = layer(x)
    assert y.oplinkinfo.opname == "HybridLayerV2"
    assert y.oplinkinfo.opid == str(id(x)) + "_qlayerV2_" + str(id(y))
    assert y.link_nodes[0].name == " qlayerV2 "
    assert y.oplinkinfo.op_attribute["machine_type"] == "Defined by user's VQC"
    assert y.oplinkinfo.op_attribute["qubits_num"] == "Defined by user's VQC"


@pytest.mark.parametrize("save_constant,save_opinfo,recorded", [
    (False, True, False), (1, True, False), (True, False, False),
    (True, 0, True), (True, None, True), (True, True, True),
])
@pytest.mark.parametrize("kind", ["HybridLayer", "HybridLayerV2", "HybridLayerWithQProg"])
def test_only_booleans_switch_the_record(switches, save_constant, save_opinfo, recorded, kind):
    switches(save_constant, save_opinfo)
    if kind == "HybridLayer":
        layer = hl.HybridLayer(two_outputs, 2, "cpu", 2)
    elif kind == "HybridLayerV2":
        layer = hl.HybridLayerV2(lambda x, w: [float(w[0])], 2)
    else:
        layer = hl.HybridLayerWithQProg(with_program, 2, "cpu", 2)
    y = layer(QTensor(np.ones((2, 3), dtype=np.float32)))
    assert (y.oplinkinfo is not None) is recorded
    assert (len(y.link_nodes) == 1) is recorded
    if kind == "HybridLayerWithQProg":
        assert ("Qprog_corvalir" in layer._attr) is recorded


def _qprog_layer():
    seen = []

    def func(input, param, qubits, cubits, machine):
        seen.append((np.array(input).tolist(), np.array(param).tolist()))
        return with_program(input, param, qubits, cubits, machine)
    return hl.HybridLayerWithQProg(func, 5, "cpu", 2), seen


def test_qprog_record_runs_the_dummy_rows_and_restores_the_weights(switches):
    switches()
    layer, seen = _qprog_layer()
    weights = layer.m_para
    before = weights.to_numpy().copy()
    x = QTensor(np.ones((2, 3), dtype=np.float32))
    y = layer(x)
    assert seen[2][0] == [100, 101, 102]
    np.testing.assert_allclose(seen[2][1], before)
    np.testing.assert_allclose(seen[3][0], [0.01, 0.0101, 0.0102], rtol=1e-6)
    assert seen[3][1] == [100, 101, 102, 103, 104]
    assert layer.m_para is weights
    np.testing.assert_array_equal(weights.to_numpy(), before)
    attr = y.oplinkinfo.op_attribute
    assert list(attr)[-4:] == ["output_shape", "Qprog_corvalir", "Qprog_dummpy_input", "Qprog_dummpy_param"]
    assert y.oplinkinfo.opname == "HybridLayerWithQProg" and "_qlayer_" in y.oplinkinfo.opid
    assert "100" in attr["Qprog_dummpy_param"] and attr["Qprog_corvalir"] != attr["Qprog_dummpy_input"]
    # The traced pass's own history and program stay on the layer.
    np.testing.assert_array_equal(layer.history_expectation, y.to_numpy())
    assert layer._attr["Qprog"] is not None and "1.0" in layer._attr["Qprog_corvalir"]


@pytest.mark.parametrize("failing_call", [2, 3])
def test_qprog_record_restores_the_layer_when_a_conversion_fails(switches, monkeypatch, failing_call):
    switches()
    layer, _ = _qprog_layer()
    before = layer.m_para.to_numpy().copy()
    real = verazara.veRazara.convert_qprog_to_corvalir
    calls = []

    def convert(prog, machine):
        calls.append(1)
        if len(calls) == failing_call:
            raise RuntimeError("conversion failed")
        return real(prog, machine)
    layer(QTensor(np.ones((1, 3), dtype=np.float32)))   # a real pass outside the trace
    history, program = layer.history_expectation, layer._attr["Qprog"]
    monkeypatch.setattr(hl.pm, "convert_qprog_to_corvalir", convert)
    with pytest.raises(RuntimeError, match="conversion failed"):
        layer(QTensor(np.ones((1, 3), dtype=np.float32)))
    np.testing.assert_array_equal(layer.m_para.to_numpy(), before)
    np.testing.assert_array_equal(layer.history_expectation, history)
    assert layer._attr["Qprog"] is not program  # the traced pass's program, not a dummy one
    # No dummy value (100, 101, ...) stands in the program as a number of its own; a real
    # weight may well hold the digits "100" inside it.
    numbers = {float(n) for n in re.findall(r"[-+]?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?",
                                             real(layer._attr["Qprog"], layer.m_machine))}
    assert not numbers & {100.0, 101.0, 102.0, 103.0, 104.0}


class _Model(Module):
    def __init__(self, quantum):
        super().__init__()
        self.quantum = quantum

    def forward(self, x):
        return self.quantum(x)


def _node(model, x):
    exported = export.export_model(model, x)
    onnx.checker.check_model(exported)
    [node] = [n for n in exported.graph.node if n.op_type.startswith("HybridLayer")]
    return exported, node, {a.name: onnx.helper.get_attribute_value(a) for a in node.attribute}


def test_export_gives_the_hybrid_layer_node():
    layer = hl.HybridLayer(two_outputs, 2, "cpu", 3)
    exported, node, attrs = _node(_Model(layer), QTensor(np.ones((4, 3), dtype=np.float32)))
    assert node.op_type == "HybridLayer"
    assert node.input[1] == "quantum.m_para"
    assert attrs == {"machine_type": b"cpu", "qubits_num": 3, "input_shape": [4, 3], "output_shape": [4, 2]}
    assert export.get_onnx_convert_config("save_constant") is False


def test_export_gives_the_program_node():
    layer = hl.HybridLayerWithQProg(with_program, 5, "cpu", 2)
    _, node, attrs = _node(_Model(layer), QTensor(np.ones((2, 3), dtype=np.float32)))
    assert node.op_type == "HybridLayerWithQProg" and node.domain == "ai.onnx.contrib"
    assert sorted(attrs) == sorted(["machine_type", "qubits_num", "input_shape", "param_shape", "output_shape",
                                    "ir_corvalir", "ir_dummpy_input", "ir_dummpy_param"])
    assert attrs["param_shape"] == [5]
    assert attrs["ir_corvalir"].decode() == layer._attr["Qprog_corvalir"]


@pytest.mark.parametrize("cls,func", [(hl.HybridLayer, two_outputs), (hl.HybridLayerWithQProg, with_program)])
def test_a_cloud_token_reaches_neither_record_nor_model(cls, func, cloud_token, switches):
    layer = cls(func, 2, cloud_token, 2)
    x = QTensor(np.ones((2, 3), dtype=np.float32))
    exported, node, attrs = _node(_Model(layer), x)
    assert "machine_type" not in attrs
    assert cloud_token.encode() not in exported.SerializeToString()
    switches()
    y = layer(x)
    assert y.oplinkinfo.op_attribute["machine_type"] == "Skyvell"
    assert cloud_token not in repr(vars(y.oplinkinfo))
