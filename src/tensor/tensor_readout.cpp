// Checks and dispatch of the one-wire read-out; every check runs before a
// kernel writes.
#include <memory>
#include <string>

#include "hardware/cpu/cpu_wire_expectation.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils_readout.h"
#include "tensor/tensor_utils_reduce.h"
#include "utils/error.h"
#include "utils/print_vector.h"

namespace kelto {
namespace {

// The number of wires of rows of `size` probabilities, after the common checks.
int checked_wires(Tensor* lead, Tensor* eigvals, const std::vector<int64_t>& wires, int64_t size,
                  const std::string& op) {
  // The lead tensor is the probabilities in the forward call and the incoming gradient in the
  // gradient call; its dtype is the one the eigenvalues must match.
  if (!lead->isCPU() || !eigvals->isCPU()) ErrorMsg(op + " runs on the host");
  if (lead->dtype != kFloat32 && lead->dtype != kFloat64) ErrorMsg(op + " needs float32 or float64 probabilities");
  if (eigvals->dtype != lead->dtype) ErrorMsg(op + " needs the eigenvalues in the probabilities' dtype");
  // Finds the smallest n with 2^n >= size: size 8 stops at 3, and size 6 also stops at 3, where
  // the next check refuses it because 8 is not 6.
  int n = 0;
  while ((int64_t(1) << n) < size) ++n;
  // A size of 1 equals 2^0 and would pass the power test with no wire to read, so it is refused
  // separately.
  if (size < 2 || (int64_t(1) << n) != size) ErrorMsg(op + " needs rows of 2^n probabilities, got " + std::to_string(size));
  const std::vector<int64_t> eig_shape{static_cast<int64_t>(wires.size()), 2};
  if (eigvals->shape != eig_shape) {
    ErrorMsg(op + " needs eigenvalues of shape " + printVector(eig_shape) + ", got " + printVector(eigvals->shape));
  }
  // With 8 probabilities per row n is 3, so wires 0 to 2 pass. Repeated wires are accepted, each
  // with its own row of eigenvalues.
  for (int64_t w : wires)
    if (w < 0 || w >= n) ErrorMsg(op + " needs wires in 0 ~ " + std::to_string(n - 1) + ", got " + printVector(wires));
  return n;
}

}  // namespace

Tensor* wire_expectations_templates(Tensor* probs, Tensor* eigvals, const std::vector<int64_t>& wires) {
  const std::string op = "wire_expectations()";
  // The rank is checked first because shape[1] is read in the next call.
  if (probs->ndim != 2) ErrorMsg(op + " needs probabilities [batch, 2^n], got " + printVector(probs->shape));
  const int n = checked_wires(probs, eigvals, wires, probs->shape[1], op);
  std::unique_ptr<Tensor> out(empty_result({probs->shape[0], static_cast<int64_t>(wires.size())}, probs->device,
                                           probs->dtype));
  // An empty batch or an empty wire list leaves nothing to compute, so the kernel is skipped.
  if (out->numel > 0) cpu_wire_expectations_templates(probs, eigvals, wires, n, out.get());
  return out.release();
}

// Goes from [batch, wires] back to [batch, size]; the gradient's shape does not hold the row
// length, so the caller passes it.
Tensor* wire_expectations_grad_templates(Tensor* out_grad, Tensor* eigvals, const std::vector<int64_t>& wires,
                                         int64_t size) {
  const std::string op = "wire_expectations_grad()";
  const int n = checked_wires(out_grad, eigvals, wires, size, op);
  if (out_grad->ndim != 2 || out_grad->shape[1] != static_cast<int64_t>(wires.size())) {
    ErrorMsg(op + " needs a gradient [batch, " + std::to_string(wires.size()) + "], got " +
             printVector(out_grad->shape));
  }
  std::unique_ptr<Tensor> grad(empty_result({out_grad->shape[0], size}, out_grad->device, out_grad->dtype));
  // As size is at least 2 here, only an empty batch skips the kernel.
  if (grad->numel > 0) cpu_wire_expectations_grad_templates(out_grad, eigvals, wires, n, grad.get());
  return grad.release();
}

}  // namespace kelto
