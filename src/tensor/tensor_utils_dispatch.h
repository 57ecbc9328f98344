#pragma once
// The routing frame of the kelto:: dispatchers and the predicates they share.
#include <initializer_list>
#include <string>

#include "tensor/tensor.h"
#include "utils/error.h"

namespace kelto {

// Lead-operand routing: the first operand's device alone decides; a tensor on
// neither device reaches no back end. Used after the operands have been
// required to share one device.
template <typename Cpu, typename Gpu>
void route_lead(const Tensor* lead, Cpu&& cpu, Gpu&& gpu) {
  if (lead->isCPU()) {
    cpu();
  } else if (lead->isGPU()) {
    gpu();
  }
}

// Agreeing-device routing: the host kernel when every tested tensor is on the
// host, the GPU function when every one is on one and the same GPU. Returns
// false, running nothing, for mixed devices (two GPUs included: a kernel
// cannot read another GPU's memory); callers raise then, since an output they
// allocated would otherwise be left uninitialised.
template <typename Cpu, typename Gpu>
bool route_agreeing(std::initializer_list<const Tensor*> tested, Cpu&& cpu, Gpu&& gpu) {
  bool all_host = true, all_gpu = true;
  for (const Tensor* t : tested) {
    all_host = all_host && t->isCPU();
    all_gpu = all_gpu && t->isGPU() && t->device == (*tested.begin())->device;
  }
  if (all_host) {
    cpu();
  } else if (all_gpu) {
    gpu();
  } else {
    return false;
  }
  return true;
}

// As route_agreeing, raising "Tensors in different devices" (at `where`) for
// mixed devices. `where` is a text or a string; a text is only made a string
// for the error.
template <typename Cpu, typename Gpu, typename Where>
void route_agreeing_or_refuse(std::initializer_list<const Tensor*> tested, Cpu&& cpu, Gpu&& gpu,
                              const Where& where) {
  if (!route_agreeing(tested, cpu, gpu)) ErrorMsg("Tensors in different devices", where);
}

// Every extent equals the first (true for a tensor of no dimensions).
bool isSquared(Tensor* t);
// The non-raising twin of CheckDev: 0, 1000..1008 and 10000 are valid.
bool check_dev(int code);

}  // namespace kelto
