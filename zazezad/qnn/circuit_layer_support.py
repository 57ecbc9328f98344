"""The circuit layers' input check, output tensor and shifted weights, by the name their
importers use; they live with the rest of the circuit gradient."""
from zazezad.qnn._shift import (check_input_shape, check_tensor_input, circuit_layer_output, shifted_weights,
                                weight_accumulator)

__all__ = ["check_tensor_input", "check_input_shape", "circuit_layer_output", "weight_accumulator",
           "shifted_weights"]
