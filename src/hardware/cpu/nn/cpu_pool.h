#pragma once
// Host 2-D max and average pooling over a built PoolDescriptor. float32 and
// float64 (the type of the record's input); other types return untouched.
// The backward kernels add into the record's zero-filled input gradient.
class PoolDescriptor;
class Tensor;

// Writes the output and the two index tensors (plane row and column of each
// window maximum; -1 where no cell beats the lowest finite value).
void cpu_max_pool2d_forward_templates(PoolDescriptor* d);
void cpu_avg_pool2d_forward_templates(PoolDescriptor* d);
// Routes each output gradient to the cell its index entries name; entries
// outside the plane pass nothing.
void cpu_max_pool2d_backward_templates(PoolDescriptor* d, Tensor* argmax_cols, Tensor* argmax_rows);
void cpu_avg_pool2d_backward_templates(PoolDescriptor* d);
