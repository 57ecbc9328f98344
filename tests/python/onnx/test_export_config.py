"""The export switches, the op record and the export module's set-up."""
import os
import subprocess
import sys

import pytest
from onnx import TensorProto

from zazezad.onnx import export
from zazezad.onnx.export import OPNodesInfo, get_onnx_convert_config, get_tensorproto_dtype
from zazezad.tensor import _record

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


@pytest.fixture
def switches():
    """The switches as the test left them are put back afterwards."""
    saved = dict(export.global_dict)
    yield export.global_dict
    export.global_dict.clear()
    export.global_dict.update(saved)


def record(ins=("a", "b"), outs=("c",), **kw):
    return OPNodesInfo("op", "Add", list(ins), [[1]] * len(ins), list(outs), [[1]] * len(outs),
                       {}, [], [], **kw)


def test_switches_after_load():
    code = ("import zazezad.onnx.export as e; "
            "print(sorted(e.global_dict.items()), list(e.global_dict))")
    out = subprocess.run([sys.executable, "-c", code], cwd=ROOT, capture_output=True,
                         text=True, check=True).stdout.strip()
    assert out == ("[('save_constant', False), ('save_opinfo', True)] "
                   "['save_opinfo', 'save_constant']")


def test_unknown_key_then_stored(switches):
    with pytest.raises(KeyError):
        get_onnx_convert_config("never_stored")
    export.set_global_onnx_convert_config_value("never_stored", 3)
    assert get_onnx_convert_config("never_stored") == 3


@pytest.mark.parametrize("value,records", [(True, True), (1, False), (None, False)])
def test_only_the_boolean_true_turns_tracing_on(switches, value, records):
    export.set_global_onnx_convert_config_value(key="save_constant", value=value)
    assert get_onnx_convert_config("save_constant") is value
    assert _record.recording() is records


def test_reinit_restores_switches_and_keeps_other_keys(switches):
    export.set_global_onnx_convert_config_value("save_opinfo", False)
    export.set_global_onnx_convert_config_value("save_constant", True)
    export.set_global_onnx_convert_config_value("extra", 5)
    export._init_global_onnx_convert_config()
    assert export.global_dict == {"save_opinfo": True, "save_constant": False, "extra": 5}


def test_get_config_takes_no_keyword():
    with pytest.raises(TypeError):
        get_onnx_convert_config(key="save_opinfo")


@pytest.mark.parametrize("ins,outs,in_dtypes,out_dtypes", [
    (("a", "b"), ("c",), [None, None], [None]),
    ((), ("c",), [], [None]),
])
def test_dtype_lists_default_to_one_none_per_id(ins, outs, in_dtypes, out_dtypes):
    r = record(ins, outs)
    assert r.op_input_dtype_lists == in_dtypes and r.op_output_dtype_lists == out_dtypes


def test_record_keeps_the_given_objects():
    ins, attrs, in_dtypes, out_dtypes = ["a", "b"], {"k": 1}, [6], []
    r = OPNodesInfo("op", "Add", ins, [[1], [1]], ["c"], [[1]], attrs, [], [],
                    in_dtypes, out_dtypes)
    assert r.op_input_dtype_lists is in_dtypes and r.op_output_dtype_lists is out_dtypes
    assert r.op_input_id_lists is ins and r.op_attribute is attrs
    ins.append("z")
    assert r.op_input_id_lists == ["a", "b", "z"]
    assert len(vars(r)) == 11


def test_output_id_keyword_is_singular():
    r = OPNodesInfo(opid=1, opname="Cast", op_input_id_lists=[], op_input_shape_lists=[],
                    op_output_id_list=["y"], op_output_shape_list=[[2]], op_attribute={},
                    op_para_buffer_id_lists=[], op_para_buffer_shape_lists=[])
    assert r.op_output_id_lists == ["y"] and not hasattr(r, "op_output_id_list")
    with pytest.raises(TypeError):
        OPNodesInfo(1, "Cast", [], [], op_output_id_lists=["y"], op_output_shape_list=[[2]],
                    op_attribute={}, op_para_buffer_id_lists=[], op_para_buffer_shape_lists=[])


def test_none_id_list_without_dtypes_fails_to_build():
    with pytest.raises(TypeError):
        OPNodesInfo(1, "Cast", None, [], ["y"], [[2]], {}, [], [])


def test_dtype_map_is_keyed_by_text():
    assert export.dtype_map_onnx["6"] == TensorProto.FLOAT
    assert export.dtype_map_onnx["None"] is None and 6 not in export.dtype_map_onnx
    assert list(export.dtype_map_onnx) == [str(i) for i in range(10)] + ["None"]


@pytest.mark.parametrize("value,expected", [
    (7, TensorProto.DOUBLE), (0, TensorProto.BOOL), (5, TensorProto.INT64),
    (True, TensorProto.UINT8), (6.0, TensorProto.FLOAT), (9, TensorProto.COMPLEX128),
    ("6", None), (10, None), (None, None),
])
def test_tensorproto_dtype(value, expected):
    assert get_tensorproto_dtype(value) == expected


@pytest.mark.parametrize("module", ["zazezad.onnx.export", "zazezad.onnx.convert"])
def test_other_onnx_version_refuses_to_load(module):
    code = ("import onnx; onnx.__version__ = '1.12.1'\n"
            "try:\n    import %s\n"
            "except ImportError as e:\n    print(e)\n" % module +
            "import sys; print('zazezad.onnx.convert' in sys.modules)")
    out = subprocess.run([sys.executable, "-c", code], cwd=ROOT, capture_output=True,
                         text=True, check=True).stdout.splitlines()
    assert out == ["Kelto requires onnx==1.12.0", "False"]


@pytest.mark.parametrize("module", ["zazezad.onnx._dispatch", "zazezad.onnx._assembly",
                                    "zazezad.onnx._walk"])
def test_modules_the_export_is_split_into_load_without_it(module):
    # The export module imports them; one importing it in turn would close a circle.
    code = "import %s, sys; print('zazezad.onnx.export' in sys.modules)" % module
    out = subprocess.run([sys.executable, "-c", code], cwd=ROOT, capture_output=True,
                         text=True, check=True).stdout
    assert out.split() == ["False"]


def test_star_import_brings_public_names_only():
    names = {}
    exec("from zazezad.onnx.export import *", names)
    assert {"OPNodesInfo", "get_tensorproto_dtype", "create_helper_tensor_node",
            "init_global_onnx_node_id", "dtype_map_onnx", "kint64"} <= set(names)
    assert "_init_global_onnx_convert_config" not in names
