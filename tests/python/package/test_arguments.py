"""Arguments that accept exactly one type, or None."""
import pytest

from zazezad.utils.arguments import exact_type_or_none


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
