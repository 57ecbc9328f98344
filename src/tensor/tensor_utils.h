#pragma once
// Predicates and element copies of the kelto:: function layer.
#include <cstdint>
#include <string>
#include <vector>

class Tensor;

namespace kelto {

bool sameShape(Tensor* a, Tensor* b);
bool sameSize(Tensor* a, Tensor* b);
bool sameDevice(Tensor* a, Tensor* b);
bool sameDtype(Tensor* a, Tensor* b);
// Each extent followed by ", ".
std::string showTensorShape(Tensor* t);

// Copies the source's elements, unconverted, into a destination with the same
// element count, on any pair of devices.
void copyTensor_with_dtypes(Tensor* src, Tensor* dst);
void copyTensor(Tensor* src, Tensor* dst);

// A possibly negative axis as an index in [0, ndim).
int maybe_warp_dim(int dim, int ndim);
// The target shape with one optional -1 extent resolved against t's count.
std::vector<int64_t> infer_final_reshape(Tensor* t, const std::vector<int>& shape);
// Prepends extents of 1 until t has ndim dimensions.
void UnsqueezeTo_(Tensor* t, int ndim);

}  // namespace kelto
