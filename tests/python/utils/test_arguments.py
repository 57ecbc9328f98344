"""Arguments that accept exactly one type, or None, and real-number arguments."""
import numpy as np
import pytest

from zazezad.utils.arguments import as_double, exact_type_or_none


class Text(str):
    pass


class Items(list):
    pass


@pytest.mark.parametrize("value, expected", [("cpu", str), ("", str), (None, str), ([], list), ([1], list),
                                             (None, list)])
def test_accepted_values_come_back(value, expected):
    assert exact_type_or_none(value, "arg", expected) is value


@pytest.mark.parametrize("value, expected, got", [
    (1, str, "int"), (Text("cpu"), str, "Text"), (b"cpu", str, "bytes"), ((), list, "tuple"),
    (Items(), list, "Items"), ("abc", list, "str"), (True, str, "bool"),
])
def test_refused_values_name_argument_and_types(value, expected, got):
    with pytest.raises(TypeError) as info:
        exact_type_or_none(value, "history_expectation", expected)
    assert str(info.value) == ("Argument 'history_expectation' has incorrect type (expected %s, got %s)"
                               % (expected.__name__, got))


def test_long_names_are_cut_at_200_characters():
    with pytest.raises(TypeError) as info:
        exact_type_or_none(1, "a" * 300, type("T" * 250, (), {}))
    assert str(info.value) == ("Argument '%s' has incorrect type (expected %s, got int)" % ("a" * 200, "T" * 200))


@pytest.mark.parametrize("value, expected", [(1, 1.0), (0.25, 0.25), (True, 1.0), (np.float32(0.5), 0.5),
                                             (np.int64(3), 3.0)])
def test_double_arguments_take_numbers(value, expected):
    result = as_double(value)
    assert type(result) is float and result == expected


@pytest.mark.parametrize("value, got", [("0.5", "str"), (b"1", "bytes"), (None, "NoneType"), ([1.0], "list")])
def test_double_arguments_refuse_text_and_other_objects(value, got):
    with pytest.raises(TypeError, match="^must be real number, not %s$" % got):
        as_double(value)
