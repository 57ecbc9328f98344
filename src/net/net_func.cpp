// Running one step over every sub-network: in parallel on several GPUs, on
// the calling thread otherwise.
#include <exception>
#include <vector>

#include "net/net.h"
#include "utils/error.h"
#include "utils/engine_threads.h"
#include "utils/region_errors.h"

namespace {

// The slot holds the address of a Net pointer, not the net itself, hence the double indirection.
Net* net_in(void* slot) { return *static_cast<Net**>(slot); }

}  // namespace

// Runs one step function on the sub-networks and returns when all have finished.
void Net::run_snets(void* (*entry)(void*)) {
  if (snets.empty()) kelto::ErrorMsg("Net is not build", "Net.run_snets");
  const int n = static_cast<int>(snets.size());
  if (snets[0]->dev != 0 && n > 1) {
    // One slot per sub-network, so no thread's argument is overwritten by another's while its step
    // runs.
    std::vector<Net*> slots(static_cast<size_t>(n), nullptr);
    kelto::RegionErrors errors;
#pragma omp parallel for schedule(static) num_threads(kelto::engine_threads())
    for (int i = 0; i < n; ++i) {
      slots[i] = snets[i];
      // An exception may not leave an OpenMP region, so errors are held here and rethrown on the
      // calling thread after the loop.
      errors.run([&] { entry(&slots[i]); });
    }
    errors.rethrow();
    return;
  }
  Net* slot = snets[0];
  entry(&slot);
}

void* reset_t(void* slot) {
  net_in(slot)->do_reset();
  return nullptr;
}

void* reset_grads_t(void* slot) {
  net_in(slot)->do_reset_grads();
  return nullptr;
}

void* forward_t(void* slot) {
  net_in(slot)->do_forward();
  return nullptr;
}

void* compute_loss_t(void* slot) {
  net_in(slot)->do_compute_loss();
  return nullptr;
}

void* delta_t(void* slot) {
  net_in(slot)->do_delta();
  return nullptr;
}

void* backward_t(void* slot) {
  Net* net = net_in(slot);
  net->do_delta();
  net->do_backward();
  return nullptr;
}

void* update_t(void* slot) {
  net_in(slot)->do_applygrads();
  return nullptr;
}

// Gradients are zeroed before the backward pass so the update at the end sees this batch alone.
void* train_batch_t(void* slot) {
  Net* net = net_in(slot);
  net->do_reset();
  net->do_reset_grads();
  net->do_forward();
  net->do_compute_loss();
  net->do_delta();
  net->do_backward();
  net->do_applygrads();
  return nullptr;
}

// Leaves out the backward pass and update, yet still zeroes gradients left by an earlier step.
void* eval_batch_t(void* slot) {
  Net* net = net_in(slot);
  net->do_reset();
  net->do_reset_grads();
  net->do_forward();
  net->do_compute_loss();
  return nullptr;
}
