"""Optimizers of the package."""
from .optimizer import Optimizer
from .adam import Adam
from .adamax import Adamax
from .adadelta import Adadelta
from .rmsprop import RMSProp
from .adagrad import Adagrad
from .rotosolve import Rotosolve

__all__ = ["Optimizer", "Adam", "Adamax", "Adadelta", "RMSProp", "Adagrad", "Rotosolve"]
