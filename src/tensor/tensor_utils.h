#pragma once
// Predicates and element copies of the kelto:: function layer.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class Tensor;

namespace kelto {

bool sameShape(Tensor* a, Tensor* b);
bool sameSize(Tensor* a, Tensor* b);
bool sameDevice(Tensor* a, Tensor* b);
bool sameDtype(Tensor* a, Tensor* b);
// Raises "Tensors in different devices" (at `location`) unless the given
// tensors carry one device code; null entries (absent optional operands) are
// skipped. Entry points that take several tensors call it before any kernel
// runs: a kernel handed another device's memory corrupts that device.
void require_one_device(std::initializer_list<const Tensor*> tensors, const std::string& location = "");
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
