#pragma once
// Composite operations of the kelto:: layer that join, repeat, pad and pack
// tensors.
#include <cstdint>
#include <utility>
#include <vector>

class Tensor;

namespace kelto {

// Joins tensors of one rank, device and dtype along an existing axis.
Tensor* concat_templates(std::vector<Tensor*> tensors, unsigned axis);
// Joins tensors of one shape along a new axis.
Tensor* stack_templates(std::vector<Tensor*> tensors, unsigned axis);

// NumPy's tile: the shorter of shape and repeats is padded with leading 1s.
Tensor* tile_templates(Tensor* t, const std::vector<int>& reps);
// Sums a gradient of the tiled tensor back onto the source shape; float and
// complex keep their dtype, bool and integers give int64.
Tensor* TileGrad_templates(Tensor* grad, std::vector<int64_t> source_shape, std::vector<int> reps);
std::vector<int> get_true_rep_for_tile(const std::vector<int64_t>& shape, const std::vector<int>& reps);

// Sequences [L, F...] to a padded [T, B, F...] (or [B, T, F...]).
Tensor* pad_sequence_templates(std::vector<Tensor*> sequences, bool batch_first, float pad_value);
Tensor* pad_sequence_grad_templates(Tensor* grad, bool batch_first, Tensor* input, int index);
// A padded tensor and its non-increasing lengths to packed data and batch sizes.
std::pair<Tensor*, std::vector<int>> pack_padded_sequence_templates(Tensor* padded, std::vector<int> lengths,
                                                                    bool batch_first);
Tensor* pack_padded_sequence_grad_templates(Tensor* grad, std::vector<int64_t> input_size,
                                            std::vector<int> batch_sizes, bool batch_first);
std::pair<Tensor*, std::vector<int>> pad_packed_sequence_templates(Tensor* data, std::vector<int>& batch_sizes,
                                                                   bool batch_first, float& pad_value,
                                                                   int total_length);
Tensor* pad_pack_sequence_grad_templates(Tensor* grad, std::vector<int> lengths, bool batch_first);

}  // namespace kelto
