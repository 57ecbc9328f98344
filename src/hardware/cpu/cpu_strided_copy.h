#pragma once
// Host copies that walk their source by strides: permutes, broadcasts and
// tiles (the source is operand a of the geometry, the result dense), and the
// bulk copy of reshapes and clones.
#include <cstdint>

#include "hardware/elementwise/broadcast_geometry.h"

class Tensor;

// out (count elements, dense) from `in` walked as operand a of `g`; both of one dtype.
void cpu_strided_copy(Tensor* in, Tensor* out, const kelto::element::CopyGeometry& g);
// `count` elements of `bytes_each` bytes, bit for bit.
void cpu_bulk_copy(const void* src, void* dst, int64_t count, int64_t bytes_each);
