"""Drawing a program: its text lines, or a small PNG picture of them."""

import struct
import zlib

from ._circuits import checked_program
from ._text import body_text


def _png_chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))


def _text_picture(lines):
    """A greyscale PNG with one dark bar per line, as long as the line."""
    width = max([1] + [len(line) for line in lines])
    rows = []
    for line in lines:
        bar = bytes([0]) * len(line) + bytes([255]) * (width - len(line))
        rows += [b"\x00" + bar, b"\x00" + bytes([255]) * width]
    if not rows:
        rows = [b"\x00" + bytes([255]) * width]
    header = struct.pack(">IIBBBBB", width, len(rows), 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header) +
            _png_chunk(b"IDAT", zlib.compress(b"".join(rows))) + _png_chunk(b"IEND", b""))


def draw_qprog(prog, output="text", filename=None):
    text = body_text(checked_program(prog).walk())
    if output == "text":
        return text
    if output == "pic":
        if filename is None:
            raise ValueError("draw_qprog with output='pic' needs a filename")
        with open(filename, "wb") as fh:
            fh.write(_text_picture(text.splitlines()))
        return None
    raise ValueError("output must be 'text' or 'pic', not %r" % (output,))
