import os
import sys

import pytest

# The ONNX helpers (onnx_harness) are importable from every test below this folder.
HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)


@pytest.fixture
def fresh_registry():
    """The converters' counter and registry empty, as at the start of an export."""
    from zazezad.onnx import convert
    convert.init_global_onnx_node_id()
    convert.init_global_onnx_init_dict()
    yield
    convert.reset_global_onnx_node_id()
    convert.reset_global_onnx_init_dict()
