"""Base class of models and layers, and the list container of modules."""
from collections import OrderedDict

from zazezad.device import DEV_CPU, DEV_GPU_0
from zazezad.tensor import _native, tensor
from zazezad.tensor.tensor import QTensor
from .parameter import Parameter

__all__ = ["Module", "Parameter", "ModuleList", "tensor"]

_REGISTRIES = ("_parameters", "_modules", "_buffers")


def _refusal(module, kind, name, value, required):
    """The TypeError text for assigning ``value`` to the registered ``kind`` ``name``."""
    return ("cannot assign '%s' object to %s '%s' of %s (%s or None required); to change its values in "
            "place, use %s.copy_value_from(values) or %s.fill_(value)"
            % (type(value).__name__, kind, name, type(module).__name__, required, name, name))


class Module:
    """Base class of every model and layer.

    Assigning a ``Parameter`` or a ``Module`` to an attribute registers it, in assignment
    order; ``parameters()`` and ``state_dict()`` walk the registries recursively. A
    registered parameter's name takes only a ``Parameter`` or None, and a registered
    buffer's only a ``QTensor`` or None (a ``TypeError`` otherwise: ``m.weights += 1``
    would make a new tensor and leave the model, and its optimizers, without the
    parameter); change the values in place with ``copy_value_from`` or ``fill_``.
    """

    backend = 0

    def __new__(cls, *args, **kwargs):
        # The registries exist before __init__, so a subclass may set attributes first.
        self = super().__new__(cls)
        for registry in _REGISTRIES:
            object.__setattr__(self, registry, OrderedDict())
        object.__setattr__(self, "_non_persistent_buffers", set())
        object.__setattr__(self, "training", True)
        return self

    def __init__(self, name=""):
        # A subclass may define ``name`` as a property; the plain attribute is then its own.
        if not isinstance(getattr(type(self), "name", None), property):
            self.name = name

    # ---- registration
    def _unregister(self, name, keep=None):
        for registry in _REGISTRIES:
            if registry != keep:
                self.__dict__[registry].pop(name, None)
        if keep is not None:
            self.__dict__.pop(name, None)

    def __setattr__(self, name, value):
        if isinstance(value, Parameter):
            self._unregister(name, keep="_parameters")
            self._parameters[name] = value
        elif isinstance(value, Module):
            self._unregister(name, keep="_modules")
            self._modules[name] = value
        elif name in self.__dict__["_parameters"]:
            # A tensor put over a parameter would leave the model (and every optimizer
            # holding the old object) without it.
            if value is not None:
                raise TypeError(_refusal(self, "parameter", name, value, "Parameter"))
            self._parameters[name] = None
        elif name in self.__dict__["_buffers"]:
            if value is not None and not isinstance(value, QTensor):
                raise TypeError(_refusal(self, "buffer", name, value, "QTensor"))
            self._buffers[name] = value
        else:
            self._unregister(name)
            object.__setattr__(self, name, value)

    def __getattr__(self, name):
        # Only reached when normal lookup fails: registered objects live in the registries.
        state = self.__dict__
        for registry in _REGISTRIES:
            entries = state.get(registry)
            if entries is not None and name in entries:
                return entries[name]
        raise AttributeError("'%s' object has no attribute '%s'" % (type(self).__name__, name))

    def __delattr__(self, name):
        for registry in _REGISTRIES:
            if name in self.__dict__[registry]:
                del self.__dict__[registry][name]
                return
        object.__delattr__(self, name)

    def register_parameter(self, name, p):
        if p is not None and not isinstance(p, Parameter):
            raise TypeError(_refusal(self, "parameter", name, p, "Parameter"))
        self._unregister(name, keep="_parameters")
        self._parameters[name] = p

    def register_buffer(self, name, t, persistent=True):
        self._unregister(name, keep="_buffers")
        self._buffers[name] = t
        if persistent:
            self._non_persistent_buffers.discard(name)
        else:
            self._non_persistent_buffers.add(name)

    # ---- walks
    def _dict_held_parameters(self):
        """Parameters that are values of a dict attribute, named "attr.key"."""
        for attr, value in self.__dict__.items():
            if isinstance(value, dict) and attr not in _REGISTRIES:
                for key, item in value.items():
                    if isinstance(item, Parameter):
                        yield "%s.%s" % (attr, key), item

    def _own_members(self, with_buffers):
        for name, p in self._parameters.items():
            if p is not None:
                yield name, p
        yield from self._dict_held_parameters()
        if with_buffers:
            for name, b in self._buffers.items():
                if b is not None and name not in self._non_persistent_buffers:
                    yield name, b

    def _named_members(self, with_buffers):
        """(dotted name, object) over the tree, deduplicated by identity, first name winning."""
        seen = set()
        for prefix, module in self._walk_modules():
            for name, member in module._own_members(with_buffers):
                if id(member) not in seen:
                    seen.add(id(member))
                    yield (prefix + "." if prefix else "") + name, member

    def _walk_modules(self, prefix=""):
        """(dotted prefix, module) in depth-first registration order, each module once."""
        seen = set()
        stack = [(prefix, self)]
        while stack:
            name, module = stack.pop()
            if id(module) in seen:
                continue
            seen.add(id(module))
            yield name, module
            children = [((name + "." if name else "") + k, m) for k, m in module._modules.items()
                        if m is not None]
            stack.extend(reversed(children))

    def named_parameters(self):
        return list(self._named_members(with_buffers=False))

    def parameters(self):
        """Every Parameter of the tree, in registration order, each once."""
        return [p for _, p in self._named_members(with_buffers=False)]

    def named_modules(self, prefix=""):
        return list(self._walk_modules(prefix))

    def modules(self):
        return [m for _, m in self.named_modules()]

    def children(self):
        return [m for m in self._modules.values() if m is not None]

    def state_dict(self):
        """Dotted name to the very Parameter and persistent buffer objects."""
        return OrderedDict(self._named_members(with_buffers=True))

    def load_state_dict(self, d, strict=True):
        """Copy the values of ``d`` into the existing tensors, keeping their identity."""
        own = self.state_dict()
        if strict:
            missing = [k for k in own if k not in d]
            unexpected = [k for k in d if k not in own]
            if missing or unexpected:
                raise RuntimeError("Error(s) in loading state_dict: missing keys %s, unexpected keys %s"
                                   % (missing, unexpected))
        owners = dict(self._walk_modules())
        for key, target in own.items():
            if key in d:
                value = d[key]
                if self._owner_loads_buffer(owners, key, value):
                    continue
                if list(getattr(value, "shape", [])) != target.shape:
                    raise RuntimeError("size mismatch for %s: copying a param with shape %s, "
                                       "the shape in current model is %s"
                                       % (key, list(getattr(value, "shape", [])), target.shape))
                target._copy_c_data_from(value)

    @staticmethod
    def _owner_loads_buffer(owners, key, value):
        """Whether the module owning the buffer ``key`` took ``value`` itself."""
        prefix, _, name = key.rpartition(".")
        owner = owners.get(prefix)
        return owner is not None and name in owner._buffers and owner._load_scratch_buffer(name, value)

    def _load_scratch_buffer(self, name, value):
        """Loading hook of a buffer: a module whose buffer is scratch (a value of another
        shape is taken, and the tensor a graph may still read is replaced, not written)
        takes ``value`` and returns True; by default the value is copied in place."""
        return False

    # ---- running
    def forward(self, *args, **kwargs):
        raise NotImplementedError

    def __call__(self, *args, **kwargs):
        return self.forward(*args, **kwargs)

    def train(self, mode=True):
        for m in self.modules():
            object.__setattr__(m, "training", mode)
        return self

    def eval(self):
        return self.train(False)

    # ---- devices
    def _move(self, device):
        _native.check_device(device)
        for p in self.parameters():
            if p.device != device:
                _move_in_place(p.data, device)
            if p.grad is not None and p.grad.device != device:
                _move_in_place(p.grad.data, device)
        for m in self.modules():
            for name, b in list(m._buffers.items()):
                if isinstance(b, QTensor) and b.device != device:
                    m._buffers[name] = b.to_device(device).detach()
            m.backend = device
        return self

    def toGPU(self, device=DEV_GPU_0):
        """Move every Parameter (objects kept) and buffer to GPU ``device``."""
        return self._move(device)

    def toCPU(self):
        """Move every Parameter (objects kept) and buffer to the host."""
        return self._move(DEV_CPU)


def _move_in_place(native, device):
    if device == DEV_CPU:
        native.toCPU()
    else:
        native.toGPU(device)


class ModuleList(Module):
    """An ordered list of modules registered under "0", "1", ..."""

    def __init__(self, modules=None):
        super().__init__()
        if modules is not None:
            self.extend(modules)

    def _items(self):
        return list(self._modules.values())

    def _reset(self, items):
        for item in items:
            if not isinstance(item, Module):
                raise TypeError("ModuleList holds Modules only, got %s" % type(item).__name__)
        self._modules.clear()
        for i, item in enumerate(items):
            self._modules[str(i)] = item

    def __len__(self):
        return len(self._modules)

    def __iter__(self):
        return iter(self._items())

    def __getitem__(self, index):
        items = self._items()
        if isinstance(index, slice):
            return ModuleList(items[index])
        return items[index]

    def __setitem__(self, index, module):
        items = self._items()
        items[index] = module
        self._reset(items)

    def append(self, module):
        self._reset(self._items() + [module])
        return self

    def extend(self, modules):
        self._reset(self._items() + list(modules))
        return self

    def insert(self, index, module):
        items = self._items()
        items.insert(index, module)
        self._reset(items)
