"""Utilities of the package, one module each:

- ``zazezad.utils.storage``: ``save_parameters`` and ``load_parameters``, a model's
  ``state_dict`` tensors to and from a parameter file;
- ``zazezad.utils.initializer``: parameter initialisers (``normal``, ``uniform``,
  ``quantum_uniform``, ``xavier_*``, ``he_*``, ``zeros``, ``ones``) and the engine's
  random seed (``set_random_seed``, ``get_random_seed``);
- ``zazezad.utils.utils``: helpers of the layers (noise setup of a machine, convolution
  sizes, conversions of circuit inputs, outputs and gradients, circuit symbols);
- ``zazezad.utils.safe_pickle``: the restricted unpickler every parameter file and other
  pickle the package reads goes through;
- ``zazezad.utils.array_pickler``: the writer of parameter files, the bytes ``pickle``
  writes with a large array's text written in pieces;
- ``zazezad.utils.arguments``: argument checks shared by the layers."""
