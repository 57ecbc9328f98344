"""Parameter files: `save_parameters` writes a model's `state_dict` tensors to a file,
`load_parameters` reads them back as host tensors through the restricted unpickler."""
import contextlib
import errno
import fcntl
import glob
import hashlib
import io
import itertools
import operator
import os
import pickle
import secrets
import stat
from typing import Union

import numpy as np

from zazezad._core import kelto as _kelto
from zazezad.tensor.tensor import QTensor
from zazezad.device import DEV_GPU_0, DEV_CPU
from zazezad.utils import array_pickler, safe_pickle
from zazezad.utils.arguments import RefusedArgument

__all__ = ["save_parameters", "load_parameters", "DEFAULT_PROTOCOL"]

DEFAULT_PROTOCOL = 2

# Ends the name of the file a save writes before it replaces its target.
_TEMPORARY_SUFFIX = ".saving"
# The random part of that name, which keeps the temporaries of concurrent saves apart.
_TOKEN_CHARACTERS = 16
# The longest axis a tensor takes.
_LONGEST_EXTENT = 2 ** 31 - 1


def _is_path(name_or_buffer):
    # Any object naming a file by __fspath__ is a name; a bytes name stays a buffer.
    return isinstance(name_or_buffer, (str, os.PathLike))


# A save of an object without items; a target that is neither a name nor a file object.
_NotAMapping = _NotAFile = RefusedArgument


class _NotAParameterFile(pickle.UnpicklingError, RefusedArgument):
    """What load_parameters raises for a pickle holding no mapping: no parameter file."""


@contextlib.contextmanager
def _errors_naming(name):
    """An OS error raised inside names ``name``, the target the caller gave, instead of the
    temporary beside it or the file a link resolves to; its class still follows its errno."""
    try:
        yield
    except OSError as e:
        if e.errno is None or (e.filename == name and e.filename2 is None):
            raise
        raise OSError(e.errno, e.strerror, name) from None


class _opener(object):
    def __init__(self, file_like):
        self.file_like = file_like

    def __enter__(self):
        return self.file_like

    def __exit__(self, *args):
        pass


def _temporary_prefix(target):
    """What the names of ``target``'s temporaries begin with: the target's own name, or a
    digest of it where a temporary carrying the name would pass the folder's limit."""
    directory, base = os.path.split(target)
    stem = "." + base + "."
    room = _longest_name(directory) - len(os.fsencode(stem)) - _TOKEN_CHARACTERS - len(_TEMPORARY_SUFFIX)
    if room < 0:
        stem = ".~" + hashlib.sha256(os.fsencode(base)).hexdigest()[:32] + "."
    return os.path.join(directory, stem)


def _longest_name(directory):
    try:
        return os.pathconf(directory or os.curdir, "PC_NAME_MAX")
    except (OSError, ValueError):
        return 255  # the common limit; a folder that cannot be asked fails its open anyway


def _remove_abandoned_temporaries(target):
    """Removes the temporaries of ``target`` that no running save holds: a writer keeps
    its temporary locked until the rename, and the lock ends with the process, so a
    temporary that can be locked was left by a save that died. Links are removed, never
    followed."""
    for name in glob.glob(glob.escape(_temporary_prefix(target)) + "*" + _TEMPORARY_SUFFIX):
        try:
            fd = os.open(name, os.O_RDONLY | getattr(os, "O_NOFOLLOW", 0) | os.O_NONBLOCK)
        except FileNotFoundError:
            continue  # renamed or removed meanwhile
        except OSError as e:
            if e.errno == errno.ELOOP:  # a link planted where a temporary goes
                _remove_leftover(name)
            continue
        try:
            if not stat.S_ISREG(os.fstat(fd).st_mode):
                continue
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                continue  # a save in progress
            if _names_open_file(name, fd):
                _remove_leftover(name)
        finally:
            os.close(fd)


def _remove_leftover(name):
    # Another user's leftover in a folder that keeps it from us (the sticky bit of /tmp)
    # stays; it never stands in this save's way.
    try:
        _unlink_if_present(name)
    except PermissionError:
        pass


def _names_open_file(name, fd):
    try:
        return os.path.samestat(os.lstat(name), os.fstat(fd))
    except FileNotFoundError:
        return False


def _unlink_if_present(name):
    try:
        os.unlink(name)
    except FileNotFoundError:
        pass


def _open_unless_regular(target, mode):
    """The target opened for writing in place when it exists and is neither a regular file
    nor a folder, else None; a folder is refused, as a plain open refuses it. Opened without
    truncating, so a regular file put there after the first look is left untouched and goes
    the replacing way."""
    try:
        kind = os.stat(target).st_mode
    except FileNotFoundError:
        return None
    if stat.S_ISDIR(kind):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), target)
    if stat.S_ISREG(kind):
        return None
    fd = os.open(target, os.O_WRONLY)  # a FIFO waits here for its reader
    if stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        return None
    return os.fdopen(fd, mode)


class _open_file(_opener):
    """A named file. Writing goes to a temporary file beside the target (beside the file a
    symbolic link points to, which is what gets replaced), flushed to disk and renamed over
    it only once everything was written, so a failed save keeps the old file and a load
    sees either the old file or one complete new one. Each save has a temporary of its own
    name, so saves to one file from several processes never write into each other's. The
    replacement keeps the old file's mode. A save killed mid-way leaves its temporary
    behind; the next save to the same file removes it.

    Only a regular file (or nothing) is replaced: a target that is something else, a FIFO
    or a device, is written in place, as a plain open would. A folder that refuses the
    temporary refuses the save, so the old file is never at risk. An OS error names the
    target as the caller gave it, as a plain open's error does."""

    def __init__(self, name, mode):
        self._target = None
        self._name = os.fspath(name)
        with _errors_naming(self._name):
            if "w" in mode and self._name:  # an empty name is refused by open
                target = os.path.realpath(os.fsdecode(self._name))
                in_place = _open_unless_regular(target, mode)
                if in_place is None:
                    self._target = target
                    in_place = os.fdopen(self._create_temporary(), mode)
                super().__init__(in_place)
            else:
                super().__init__(open(name, mode))

    def _create_temporary(self):
        try:
            self._mode = stat.S_IMODE(os.stat(self._target).st_mode)
        except FileNotFoundError:
            self._mode = None  # a new file: the mode a plain open gives it
        if self._mode is not None and not os.access(self._target, os.W_OK):
            # The rename would replace a file that opening for writing refuses.
            raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), self._target)
        _remove_abandoned_temporaries(self._target)
        # Exclusive and not through a link, so the write never lands in another file.
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0)
        while True:
            self._temporary = (_temporary_prefix(self._target) + secrets.token_hex(_TOKEN_CHARACTERS // 2)
                               + _TEMPORARY_SUFFIX)
            try:
                fd = os.open(self._temporary, flags, 0o666 if self._mode is None else 0o600)
            except FileExistsError:
                continue
            try:
                fcntl.flock(fd, fcntl.LOCK_EX)
                if not _names_open_file(self._temporary, fd):
                    # Another save took it for abandoned between its creation and the lock.
                    os.close(fd)
                    continue
                if self._mode is not None:
                    os.fchmod(fd, self._mode)
            except BaseException:
                os.close(fd)
                _unlink_if_present(self._temporary)
                raise
            return fd

    def __exit__(self, *args):
        failed = args and args[0] is not None
        if self._target is None:
            self.file_like.close()
            return
        with _errors_naming(self._name):
            self._replace_target(failed)

    def _replace_target(self, failed):
        try:
            if not failed:
                self.file_like.flush()
                os.fsync(self.file_like.fileno())
                # Renamed while still locked, so no other save takes it for abandoned.
                os.replace(self._temporary, self._target)
            self.file_like.close()
            if failed:
                os.unlink(self._temporary)
        except BaseException:
            if not self.file_like.closed:
                self.file_like.close()
            if os.path.lexists(self._temporary):
                os.unlink(self._temporary)
            raise


class _open_buf_reader(_opener):
    def __init__(self, buffer):
        super().__init__(buffer)


class _open_buf_writer(_opener):
    def __exit__(self, *args):
        self.file_like.flush()


def _checked_target(f, owner, method):
    if not (_is_path(f) or hasattr(f, method)):
        raise _NotAFile("%s: f should be a file name (a str or an os.PathLike) or a binary file object, got %s"
                        % (owner, type(f).__name__))
    if isinstance(f, io.TextIOBase):
        raise TypeError("%s: f is a file opened in text mode; a parameter file is opened in binary mode (%r)"
                        % (owner, method[0] + "b"))
    return f


def _open_file_like(name_or_buffer, mode):
    if _is_path(name_or_buffer):
        return _open_file(name_or_buffer, mode)
    if "w" in mode:
        return _open_buf_writer(name_or_buffer)
    if "r" in mode:
        return _open_buf_reader(name_or_buffer)
    raise RuntimeError("Expected 'r' or 'w' in mode but got {}".format(mode))


def _save(obj, f, pickle_module, pickle_protocol):
    arrays = {}
    for k, v in obj.items():
        if not isinstance(v, QTensor):
            continue
        if v.device == DEV_CPU:
            arrays[k] = QTensor._to_numpy(v)
        else:
            arrays[k] = v.CPU().to_numpy()
    # Refused before the first byte is written: a file its loader refuses loses the model.
    fault = _first_fault(arrays)
    if fault is not None:
        error, text = fault
        raise error("save_parameters: %s; nothing was written" % text)
    pickle_module.dump(arrays, f, protocol=pickle_protocol)


def _described(f):
    name = getattr(f, "name", None)
    return repr(name) if isinstance(name, (str, bytes)) else "the data read"


def _load(f, pickle_module):
    try:
        saved = pickle_module.load(f)
    except pickle.UnpicklingError as e:
        raise pickle.UnpicklingError("%s is not a parameter file: %s" % (_described(f), e)) from e
    except EOFError as e:
        raise EOFError("%s is empty: not a parameter file" % _described(f)) from e
    if not hasattr(saved, "items"):
        raise _NotAParameterFile(
            "%s is not a parameter file: it holds a %s where a parameter file holds a dict "
            "from parameter name to array" % (_described(f), type(saved).__name__))
    fault = _first_fault(saved)
    if fault is not None:
        raise pickle.UnpicklingError("%s is not a parameter file: %s" % (_described(f), fault[1]))
    result = {}
    # Each array goes once it is a tensor, so the two copies of all values never coexist.
    for k in list(saved):
        result[k] = QTensor(saved.pop(k))
    return result


# What a value given as numbers holds: numbers (and plain arrays) nested in lists and tuples.
_NUMBERS = (bool, int, float, complex, np.number, np.bool_)
_NESTINGS = (list, tuple)
# The most axes a tensor has.
_MOST_AXES = _kelto.MAX_AXES
_LARGEST_INT64 = np.iinfo(np.int64).max


def _made_of_numbers(value):
    """Whether ``value`` is numbers nested in lists and tuples no deeper than a tensor's
    axes, judged by the types alone (text or a byte string is never converted)."""
    stack = [(value, 0)]
    while stack:
        item, depth = stack.pop()
        if isinstance(item, _NESTINGS):
            if depth == _MOST_AXES:
                return False
            stack.extend((inner, depth + 1) for inner in item)
        elif not (isinstance(item, _NUMBERS) or type(item) is np.ndarray):
            return False
    return True


def _entry_fault(key, value):
    """What keeps a parameter file from holding ``value`` under ``key`` as its loader
    reads it: the exception class and a text naming the entry, or None. The loader takes
    keys that are strings or plain numbers, and values that are arrays of a plain numeric
    type (or numbers, which load as QTensor makes them) whose every extent a tensor can
    have. The value's type and shape are judged before anything is converted, so a
    refused value allocates nothing."""
    if type(key) not in safe_pickle.KEY_TYPES:
        return TypeError, ("the key %r is a %s, and the keys of a parameter file are strings or plain "
                           "numbers" % (key, type(key).__name__))
    if type(value) is np.ndarray or isinstance(value, np.generic):
        array = value
    elif _made_of_numbers(value):
        try:
            array = np.asarray(value)
        except (ValueError, TypeError, OverflowError):
            array = None
    else:
        array = None
    if array is None or not safe_pickle.plain_numeric(array.dtype):
        return TypeError, ("the entry %r holds a %s where a parameter file holds an array"
                           % (key, type(value).__name__))
    shape = array.shape
    if len(shape) > _MOST_AXES:
        return ValueError, ("the entry %r holds an array of %d axes, and a tensor has at most %d"
                            % (key, len(shape), _MOST_AXES))
    if shape and (0 in shape or max(shape) > _LONGEST_EXTENT):
        return ValueError, ("the entry %r holds an array of shape %s, and every extent of a tensor is "
                            "from 1 to %d" % (key, shape, _LONGEST_EXTENT))
    # Numbers in a list take a type that holds them; an array keeps its own.
    if array.dtype.kind == "u" and array.itemsize == 8 and array is value and int(array.max()) > _LARGEST_INT64:
        return ValueError, ("the entry %r holds uint64 values of 2**63 or more, which no element type of "
                            "a tensor holds" % (key,))
    return None


_DTYPE_OF, _SHAPE_OF = operator.attrgetter("dtype"), operator.attrgetter("shape")


def _plain_in_bulk(entries):
    """Whether every entry of the dict is a plain key and a plain numeric array of a shape
    a tensor has, not of uint64 (what a tensor's conversion gives), judged in a few passes
    over all of them at once: what _entry_fault would pass, in a fraction of its time."""
    arrays = entries.values()
    if not (set(map(type, entries)) <= safe_pickle.KEY_TYPES and set(map(type, arrays)) <= {np.ndarray}):
        return False
    if not all(safe_pickle.plain_numeric(dtype) and not (dtype.kind == "u" and dtype.itemsize == 8)
               for dtype in set(map(_DTYPE_OF, arrays))):
        return False
    shapes = list(map(_SHAPE_OF, arrays))
    if max(map(len, shapes), default=0) > _MOST_AXES:
        return False
    extents = list(itertools.chain.from_iterable(shapes))
    return not extents or (min(extents) > 0 and max(extents) <= _LONGEST_EXTENT)


def _first_fault(entries):
    """What _entry_fault finds for the first entry of the dict that has a fault, or None.
    Entries as tensors give them pass in bulk; only where something may be amiss is each
    entry judged, which names the first at fault."""
    if _plain_in_bulk(entries):
        return None
    for key, value in entries.items():
        fault = _entry_fault(key, value)
        if fault is not None:
            return fault
    return None


def save_parameters(obj, f: Union[str, os.PathLike]):
    """
    Saves model parameters to a disk file.

    :param obj: saved OrderedDict from state_dict()
    :param f: a string or os.PathLike object containing a file name
    :return: None

    Example::

        from zazezad.nn import Module, Conv2D
        from zazezad.utils.storage import save_parameters

        class Net(Module):
            def __init__(self):
                super().__init__()
                self.conv1 = Conv2D(input_channels=1, output_channels=6, kernel_size=(5, 5),
                                    stride=(1, 1), padding="valid")

            def forward(self, x):
                return self.conv1(x)

        model = Net()
        save_parameters(model.state_dict(), "tmp.model")
    """
    if not hasattr(obj, "items"):
        raise _NotAMapping("save_parameters takes a mapping from parameter name to QTensor, "
                           "such as a model's state_dict(), not %s" % type(obj).__name__)
    with _open_file_like(_checked_target(f, "save_parameters", "write"), "wb") as opened:
        # The package's writer: the bytes pickle writes, a large array's in pieces.
        _save(obj, opened, array_pickler, DEFAULT_PROTOCOL)


def load_parameters(f: Union[str, os.PathLike]):
    """
    Loads model parameters from a disk file.

    The model instance should be created first.

    :param f: a string or os.PathLike object containing a file name
    :return: a dict from parameter name to QTensor

    Example::

        from zazezad.nn import Module, Conv2D
        from zazezad.utils.storage import save_parameters, load_parameters

        class Net(Module):
            def __init__(self):
                super().__init__()
                self.conv1 = Conv2D(input_channels=1, output_channels=6, kernel_size=(5, 5),
                                    stride=(1, 1), padding="valid")

            def forward(self, x):
                return self.conv1(x)

        model = Net()
        save_parameters(model.state_dict(), "tmp.model")
        model_para = load_parameters("tmp.model")
        model2 = Net()
        model2.load_state_dict(model_para)
    """
    with _open_file_like(_checked_target(f, "load_parameters", "read"), "rb") as opened:
        return _load(opened, safe_pickle)
