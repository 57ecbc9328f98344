"""The pickle writer of parameter files: `dump` writes the bytes `pickle.dump` writes.

At the protocols that store an array's bytes as latin-1 text (0 to 2), `pickle.dump` holds a
large array four times over beside it: its bytes, their text and the text encoded. Here each
large array is pickled as a short stand-in of the same form, and its text is written in
pieces where the stand-in's stood, so a save holds no more than a piece of it besides the
array. The other protocols store the bytes as they are and are left to `pickle.dump`."""
import io
import pickle
import secrets
import struct

import numpy as np

__all__ = ["dump"]

# The protocols that store bytes as latin-1 text, and the arrays worth writing in pieces.
_TEXT_PROTOCOLS = range(0, 3)
_STREAMED_BYTES = 1 << 20
# The bytes of an array written at a time.
_PIECE_BYTES = 1 << 24
# What protocol 0 escapes in text, in the order it does (the backslash first).
_ESCAPED = [(b"\\", b"\\u005c"), (b"\0", b"\\u0000"), (b"\n", b"\\u000a"), (b"\r", b"\\u000d"),
            (b"\x1a", b"\\u001a")]
# The longest text protocols below 4 take.
_LONGEST_TEXT = 0xFFFFFFFF


class _StandIn:
    """A large array in the pickle: what NumPy's reduce gives, with a marker for its bytes."""

    def __init__(self, array, marker):
        self.array, self.marker = array, marker


class _StandInPickler(pickle.Pickler):
    def reducer_override(self, obj):
        if type(obj) is not _StandIn:
            return NotImplemented
        array = obj.array
        # NumPy's own reduce of an empty array of the type gives the callable, its
        # arguments and the state's version, so only the state's shape and bytes differ.
        rebuild, args, state = np.empty(0, array.dtype).__reduce__()
        return rebuild, args, (state[0], array.shape, array.dtype, _fortran(array), obj.marker)


def _fortran(array):
    return array.flags.f_contiguous and not array.flags.c_contiguous


def _streamable(value):
    return (type(value) is np.ndarray and value.nbytes >= _STREAMED_BYTES and value.dtype.kind in "biufc"
            and (value.flags.c_contiguous or value.flags.f_contiguous))


def _pieces(array):
    """The array's bytes in the order NumPy's pickle writes them, a piece at a time."""
    flat = array.reshape(-1, order="F" if _fortran(array) else "C").view(np.uint8)
    for start in range(0, flat.size, _PIECE_BYTES):
        yield flat[start:start + _PIECE_BYTES]


def _text_opcode(protocol, marker):
    """How the pickle writes the marker's text at ``protocol``: its header and data."""
    if protocol == 0:
        return pickle.UNICODE + marker + b"\n"
    return pickle.BINUNICODE + struct.pack("<I", len(marker)) + marker


def _utf8_length(array):
    # Each byte from 0x80 up takes two bytes of UTF-8.
    length = array.nbytes + sum(int(np.count_nonzero(piece >= 0x80)) for piece in _pieces(array))
    if length > _LONGEST_TEXT:
        raise OverflowError("serializing a string larger than 4 GiB requires pickle protocol 4 or higher")
    return length


def _write_text(f, array, protocol, length):
    """Writes the array's bytes as the latin-1 text ``pickle`` writes at ``protocol``, of
    ``length`` bytes of UTF-8 past protocol 0."""
    if protocol == 0:
        f.write(pickle.UNICODE)
        for piece in _pieces(array):
            data = piece.tobytes()
            for plain, escape in _ESCAPED:
                data = data.replace(plain, escape)
            f.write(data)
        f.write(b"\n")
        return
    f.write(pickle.BINUNICODE + struct.pack("<I", length))
    for piece in _pieces(array):
        f.write(piece.tobytes().decode("latin-1").encode("utf-8"))


def dump(obj, f, protocol):
    """Writes ``obj`` to the binary file ``f`` as ``pickle.dump(obj, f, protocol=protocol)``."""
    streamed = {}
    if type(obj) is dict and protocol in _TEXT_PROTOCOLS:
        token = secrets.token_hex(16).encode("ascii")
        for value in obj.values():
            if _streamable(value) and id(value) not in streamed:
                marker = b"stream%s%d" % (token, len(streamed))
                streamed[id(value)] = _StandIn(value, marker)
    if not streamed:
        pickle.dump(obj, f, protocol=protocol)
        return
    head = io.BytesIO()
    _StandInPickler(head, protocol=protocol).dump({k: streamed.get(id(v), v) for k, v in obj.items()})
    head = head.getvalue()
    places = []
    for stand_in in streamed.values():
        text = _text_opcode(protocol, stand_in.marker)
        at = head.find(text)
        if at < 0 or head.find(text, at + 1) >= 0:
            # Not written as a stand-in's text alone: the whole pickle it is.
            pickle.dump(obj, f, protocol=protocol)
            return
        # Measured before anything is written, so a text too long writes nothing.
        places.append((at, len(text), stand_in.array, protocol and _utf8_length(stand_in.array)))
    done = 0
    for at, replaced, array, length in sorted(places, key=lambda place: place[0]):
        f.write(head[done:at])
        _write_text(f, array, protocol, length)
        done = at + replaced
    f.write(head[done:])
