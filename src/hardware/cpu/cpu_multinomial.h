#pragma once
// Host sampling of distinct category indices per row of non-negative weights.
class Tensor;

// probs: float32 or float64, categories along the last axis (one row for a
// 1-D input); out: int64 [rows, num_samples] or [num_samples]. Other dtypes
// write nothing.
void cpu_multinomial_templates(Tensor* probs, Tensor* out, int num_samples);
