"""ONNX export of traced models: the export driver and its node converters."""
