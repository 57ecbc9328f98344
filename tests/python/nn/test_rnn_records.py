"""The export record of a recurrent pass: ids, shapes, dtypes and settings position by
position, and the links the exporter walks."""
import numpy as np
import pytest

from zazezad.dtype import kfloat32
from zazezad.nn.rnn import RNN, Dynamic_RNN
from zazezad.onnx import export
from zazezad.tensor import QTensor


def ident(t):
    return str(id(t))


def test_worked_example_position_by_position():
    layer = RNN(4, 6, num_layers=2, bidirectional=True)
    x = QTensor(np.ones((3, 5, 4), np.float32))
    h0 = QTensor(np.zeros((4, 3, 6), np.float32))
    y, y_h = layer(x, h0)
    info = y.oplinkinfo
    weights = layer._flat_weights
    assert info is y_h.oplinkinfo and isinstance(info, export.OPNodesInfo)
    assert info.opid == int(ident(layer) + ident(y)) and info.opname == "RNN"
    assert info.op_input_id_lists == [ident(x), ident(h0)] + [ident(w) for w in weights]
    assert len(info.op_input_id_lists) == 18
    names = layer._flat_weights_names
    assert names[4:8] == ["weight_ih_l0_reverse", "weight_hh_l0_reverse", "bias_ih_l0_reverse",
                          "bias_hh_l0_reverse"]
    assert info.op_input_shape_lists == [[3, 5, 4], [4, 3, 6]] + [w.shape for w in weights]
    assert info.op_input_dtype_lists == [kfloat32] * 18
    assert info.op_output_id_lists == [ident(y), ident(y_h)]
    assert info.op_output_shape_list == [[3, 5, 12], [4, 3, 6]]
    assert info.op_output_dtype_lists == [kfloat32, kfloat32]
    assert info.op_para_buffer_id_lists == info.op_input_id_lists[2:]
    assert info.op_para_buffer_shape_lists == [w.shape for w in weights] and len(weights) == 16
    assert list(info.op_attribute.items()) == [
        ("direction", 2), ("hidden_size", 6), ("num_layers", 2), ("use_bias", True), ("layout", 1),
        ("opname", id(layer)), ("seq_len", 5), ("batch_size", 3), ("nonlinearity", "tanh")]
    for out in (y, y_h):
        assert [n.tensor for n in out.link_nodes] == [x, h0] + weights
        assert all(n.df is None for n in out.link_nodes)


def test_without_bias_groups_of_two():
    layer = RNN(4, 6, num_layers=2, bidirectional=True, use_bias=False)
    y, _ = layer(QTensor(np.ones((3, 5, 4), np.float32)))
    info = y.oplinkinfo
    assert len(info.op_input_id_lists) == 10 and info.op_attribute["use_bias"] is False
    assert info.op_input_id_lists[2:] == [ident(w) for w in layer._flat_weights]


SETTINGS = [
    # batch_first, bidirectional, x shape, layout, seq_len, batch_size, direction
    (False, False, (5, 3, 4), 0, 5, 3, 0),
    (1, False, (5, 3, 4), 0, 5, 3, 0),
    (True, False, (3, 5, 4), 1, 5, 3, 0),
    (True, True, (3, 5, 4), 1, 5, 3, 2),
]


@pytest.mark.parametrize("batch_first, bidirectional, shape, layout, seq_len, batch, direction", SETTINGS)
def test_settings(batch_first, bidirectional, shape, layout, seq_len, batch, direction):
    layer = RNN(4, 6, batch_first=batch_first, bidirectional=bidirectional, nonlinearity="relu")
    x = QTensor(np.ones(shape, np.float32))
    h0 = QTensor(np.zeros((2 if bidirectional else 1, 3, 6), np.float32))
    y, y_h = QTensor(np.ones(1)), QTensor(np.ones(1))
    layer.register_opinfo(x, h0, y, y_h)
    attrs = y.oplinkinfo.op_attribute
    assert (attrs["layout"], attrs["seq_len"], attrs["batch_size"], attrs["direction"]) == \
        (layout, seq_len, batch, direction)
    assert attrs["nonlinearity"] == "relu"


def test_record_identity_follows_the_output():
    layer, other = RNN(4, 6), RNN(4, 6)
    x, h0 = QTensor(np.ones((3, 5, 4))), QTensor(np.zeros((1, 3, 6)))
    y, y_h = QTensor(np.ones(1)), QTensor(np.ones(1))
    layer.register_opinfo(x, h0, y, y_h)
    first = y.oplinkinfo
    layer.register_opinfo(x, h0, y, y_h)
    assert y.oplinkinfo is not first and y.oplinkinfo.opid == first.opid
    y2 = QTensor(np.ones(1))
    layer.register_opinfo(x, h0, y2, y_h)
    assert y2.oplinkinfo.opid != first.opid and y_h.oplinkinfo is y2.oplinkinfo
    other.register_opinfo(x, h0, y, y_h)
    assert y.oplinkinfo.opname == "RNN" and y.oplinkinfo.op_attribute["opname"] != first.op_attribute["opname"]


def test_records_are_built_with_recording_off(opinfo_switch):
    opinfo_switch.set_global_onnx_convert_config_value("save_opinfo", False)
    y, y_h = QTensor(np.ones(1)), QTensor(np.ones(1))
    RNN(4, 6).register_opinfo(QTensor(np.ones((3, 5, 4))), QTensor(np.zeros((1, 3, 6))), y, y_h)
    assert isinstance(y.oplinkinfo, export.OPNodesInfo)


class MyRNN(RNN):
    pass


@pytest.mark.parametrize("cls, name", [(MyRNN, "MyRNN"), (Dynamic_RNN, "Dynamic_RNN")])
def test_other_class_names_have_no_conversion(cls, name):
    layer = cls(4, 6)
    y, y_h = QTensor(np.ones((3, 5, 6))), QTensor(np.ones((1, 3, 6)))
    layer.register_opinfo(QTensor(np.ones((3, 5, 4))), QTensor(np.zeros((1, 3, 6))), y, y_h)
    info = y.oplinkinfo
    assert info.opname == name
    with pytest.raises(NotImplementedError):
        export.export({info.opid: info}, [])


def test_wrong_arguments_attach_nothing():
    layer = RNN(4, 6)
    y = QTensor(np.ones(1))
    with pytest.raises(TypeError):
        layer.register_opinfo(QTensor(np.ones((3, 5, 4))), y, y)
    with pytest.raises(IndexError):
        layer.register_opinfo(QTensor(np.ones(3)), y, y, y)
    assert y.oplinkinfo is None
