// Printing and inspection of Tensor.
#include <iomanip>
#include <iostream>

#include "tensor/tensor.h"
#include "utils/print_vector.h"

namespace {

// Maps the raw code through Tensor::getDeviceID before naming it; an id other than 0 or 1 prints
// as "unknown" instead of raising.
const char* device_name(int32_t code) {
  switch (Tensor::getDeviceID(code)) {
    case 0: return "CPU";
    case 1: return "GPU";
    default: return "unknown";
  }
}

}  // namespace

std::ostream& Tensor::info() {
  std::ostream& out = std::cout;
  const std::string dashes(31, '-');
  // Left alignment stays set on the stream, while setw covers only the next item, so the width is
  // repeated for each label.
  out << std::left;
  out << dashes << std::endl;
  out << std::setw(15) << "class address: " << static_cast<const void*>(this) << std::endl;
  out << std::setw(15) << "ndim: " << ndim << std::endl;
  out << std::setw(15) << "shape: " << "(" << kelto::printVector(shape) << ")" << std::endl;
  out << std::setw(15) << "strides: " << "(" << kelto::printVector(strides) << ")" << std::endl;
  out << std::setw(15) << "numel: " << numel << std::endl;
  out << std::setw(15) << "device: " << device_name(device) << " (code = " << device << ")" << std::endl;
  // A tensor without storage prints a null address, since reading storage->data would dereference
  // null.
  out << std::setw(15) << "data address: " << (storage ? storage->data : nullptr) << std::endl;
  out << dashes << std::endl;
  return out;
}
