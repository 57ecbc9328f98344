#pragma once
// Every GPU entry point the rest of the engine calls is declared once, as a
// row of its area's header:
//
//   KELTO_GPU_ENTRY(void gpu_sin_templates(Tensor* input, Tensor* output))
//
// GPU builds read a row as the declaration it wraps (the area's sources
// define the function). A build without GPU support compiles every area
// header once more, in hardware/gpu/absent/gpu_entry_points_absent.cpp, where
// each row becomes a definition that reports the missing driver. So a new
// entry point is one row, and the build without GPU support cannot lack it; a
// new area header is added to the list of that one file.
//
// KELTO_GPU_ENTRY(declaration)
//     without GPU support: raises the no-driver error.
// KELTO_GPU_ENTRY_RETURNING(value, declaration)
//     without GPU support: returns `value` (a query that has an answer there).
// KELTO_GPU_ENTRY_INSTANCE(declaration of one instance)
//     an instance of a template entry point that callers use; without GPU
//     support, that instance of the raising stub. GPU builds instantiate in
//     the area's sources.
#if defined(KELTO_GPU_ENTRY_STUBS)
#include "hardware/gpu/gpu_unavailable.h"
#define KELTO_GPU_ENTRY(...) \
  __VA_ARGS__ { gpu_unavailable(__func__); }
#define KELTO_GPU_ENTRY_RETURNING(value, ...) \
  __VA_ARGS__ { return value; }
#define KELTO_GPU_ENTRY_INSTANCE(...) template __VA_ARGS__;
#else
#define KELTO_GPU_ENTRY(...) __VA_ARGS__;
#define KELTO_GPU_ENTRY_RETURNING(value, ...) __VA_ARGS__;
#define KELTO_GPU_ENTRY_INSTANCE(...)
#endif
