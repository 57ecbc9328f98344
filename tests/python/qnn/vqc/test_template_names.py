"""The ready-made circuits are named in one list, which every module that offers them reads."""
import zazezad.qnn.vqc as vqc
from zazezad.qnn.vqc import _templates
from zazezad.qnn.vqc import gatecircuit as gc


def test_every_template_is_listed_once_and_offered_in_that_order():
    defined = [name for name, value in vars(_templates).items()
               if not name.startswith("_") and getattr(value, "__module__", None) == _templates.__name__]
    assert sorted(defined) == sorted(gc._TEMPLATES) and len(set(gc._TEMPLATES)) == len(gc._TEMPLATES)
    assert _templates.__all__ == list(gc._TEMPLATES)
    assert [name for name in vqc.__all__ if name in gc._TEMPLATES] == list(gc._TEMPLATES)
    assert set(gc._TEMPLATES) <= set(dir(gc))
    for name in gc._TEMPLATES:
        assert getattr(vqc, name) is getattr(gc, name) is getattr(_templates, name)
