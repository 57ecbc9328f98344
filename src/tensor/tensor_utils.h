#pragma once
// Predicates and element copies of the kelto:: function layer.
#include <string>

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

}  // namespace kelto
