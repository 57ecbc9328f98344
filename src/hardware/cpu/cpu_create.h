#pragma once
// Host kernels that write the contents of freshly created tensors: sequences,
// identities, diagonals, triangles and the gradient of a trace.
class Tensor;

// Element i is the running sum start + step + ... accumulated in the element
// type (double for integer dtypes, then floored); with exact_last the last of
// two or more elements is start + step * (n - 1). Real dtypes but bool-less
// complex: codes 0..7.
void cpu_range_templates(Tensor* out, double start, double step, bool exact_last);
// Element i = base ^ (start + i * (end - start) / (n - 1)); codes 0..7.
void cpu_logspace_templates(Tensor* out, float start, float end, float base);
// Ones where column = row + k on the [n, n] tensor.
void cpu_eye_templates(Tensor* out, int k);
// out = in on diagonal k of a square matrix, zero elsewhere.
void cpu_diag_templates(Tensor* in, Tensor* out, int k);
// The vector `in` written onto diagonal k of the square `out`, zero elsewhere.
void cpu_diag_1dim_templates(Tensor* in, Tensor* out, int k);
// Every matrix of the last two axes: keeps column - row >= k (upper) or <= k.
void cpu_apply_triu_tril_templates(Tensor* out, Tensor* in, bool upper, int k);
// Writes grad's first element onto diagonal k of the 2-D out.
void cpu_trace_grad_templates(Tensor* grad, Tensor* out, int k);
