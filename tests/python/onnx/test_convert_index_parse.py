"""Index descriptors, their per-axis records and the adjacency of advanced items."""
import numpy as np
import pytest

from zazezad.onnx import convert


@pytest.mark.parametrize("descriptor,start,end,steps", [
    ("0:2147483646:-1", 0, -2147483646, -1),
    ("0:2147483646:1", 0, 2147483646, 1),
    ("2147483646:3:1", 2147483646, 3, 1),
    ("-3:-1:2", -3, -1, 2),
])
def test_slice_descriptor_fields(descriptor, start, end, steps):
    [record] = convert._parse_kelto_slice_para2onnx_slice_para([descriptor])
    assert record == {"optype": "Slice", "start": start, "end": end, "steps": steps, "axis": 0}


@pytest.mark.parametrize("if_set_slice,axes", [(False, [0, 0, 0]), (True, [0, 1, 2]), (0, [0, 1, 2])])
def test_integers_remove_their_axis_unless_set_slice(if_set_slice, axes):
    records = convert._parse_kelto_slice_para2onnx_slice_para(["1", "2", "0:3:1"], if_set_slice)
    assert [r["axis"] for r in records] == axes
    assert [r["optype"] for r in records] == ["Gather", "Gather", "Slice"]
    assert [records[0]["idx"], records[1]["idx"]] == [1, 2]


def test_array_descriptor_is_carried_unchanged():
    a = np.array([[2, 0], [1, 1]])
    records = convert._parse_kelto_slice_para2onnx_slice_para([a, "0:3:1"])
    assert records[0]["optype"] == "Adv_idx" and records[0]["idx"] is a and records[0]["axis"] == 0
    assert records[1]["axis"] == 1


@pytest.mark.parametrize("descriptor,pieces", [("1:2:3:4", "['1', '2', '3', '4']"), ("1:2", "['1', '2']")])
def test_slice_descriptor_needs_three_pieces(descriptor, pieces):
    with pytest.raises(ValueError) as err:
        convert._parse_kelto_slice_para2onnx_slice_para([descriptor])
    assert str(err.value) == "slice  " + pieces + " for select() is not valid."


@pytest.mark.parametrize("descriptor,error", [("1::2", ValueError), ("1,2", ValueError),
                                              ("True", ValueError), (5, TypeError)])
def test_malformed_descriptors(descriptor, error):
    with pytest.raises(error):
        convert._parse_kelto_slice_para2onnx_slice_para([descriptor])


@pytest.mark.parametrize("axis,item,text", [
    (1, slice(None), "0:5:1"),
    (1, slice(1, None, 2), "1:5:2"),
    (1, slice(-3, -1), "-3:-1:1"),
    (0, slice(None, 2), "0:2:1"),
    (1, slice(None, None, -1), "-1:2147483646:-1"),
    (1, slice(3, None, -2), "3:2147483646:-2"),
    (1, slice(None, 1, -1), "-1:1:-1"),
])
def test_slice_item_text(axis, item, text):
    assert convert._parse_slice_string((4, 5), axis, item) == text


@pytest.mark.parametrize("item", [slice(None, None, -1), slice(None, 1, -1), slice(4, None, -2),
                                  slice(None), slice(1, None, 2)])
def test_slice_item_text_selects_what_the_slice_selects(item):
    # The text goes through the parser and the Python slice rule, as the set-item does.
    [record] = convert._parse_kelto_slice_para2onnx_slice_para([convert._parse_slice_string((6,), 0, item)])
    bounds = slice(record["start"], record["end"], record["steps"]).indices(6)
    assert list(range(*bounds)) == list(range(6))[item]


def test_slice_item_must_be_a_slice():
    with pytest.raises(TypeError, match="it"):
        convert._parse_slice_string((4,), 0, 1)


@pytest.mark.parametrize("key,adjacent", [
    ((), True),
    ((slice(None), np.array([1]), np.array([0])), True),
    ((np.array([1]), slice(None), np.array([0])), False),
    ((np.array([1]), 1, np.array([0])), True),
    ((0, slice(None), np.array([1])), False),
    ((slice(None), None, np.array([1])), True),
    (([0], (1,), range(2)), True),
])
def test_adjacency_of_advanced_items(key, adjacent):
    assert convert.just_adv(key) is adjacent


@pytest.mark.parametrize("item", [1.5, "1", np.int64(1)])
def test_adjacency_refuses_items_of_no_class(item):
    with pytest.raises(RuntimeError, match="illegal index type "):
        convert.just_adv([slice(None), item])
