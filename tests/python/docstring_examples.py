"""The code blocks of the package's docstrings, for the tests that read or run them."""
import inspect
import re
import textwrap


def examples_of(obj):
    """The indented blocks that follow "Example::" in the object's docstring."""
    doc = inspect.getdoc(obj) or ""
    return [textwrap.dedent(block) for block in re.findall(r"Examples?::\n\n?((?:[ \t]+.*\n?|\n)+)", doc)]
