// Building a model graph: optimizer, losses and targets, the computing
// service, the split into per-GPU sub-networks, batch resizing, per-layer
// management and the per-sub-network steps.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "hardware/gpu/gpu_runtime.h"
#include "layers/layer.h"
#include "losses/loss.h"
#include "net/compserv.h"
#include "net/net.h"
#include "net/net_support.h"
#include "optimizers/optim.h"
#include "tensor/dtypes.h"
#include "tensor/tensor.h"
#include "utils/error.h"

using kelto::net::contains;
using kelto::net::drop_reference;

namespace {

// Returns the first match in vector order and skips null entries. A null result means no match,
// which each caller handles in its own way: setTrainable and getLayer raise an error, removeLayer
// and initializeLayer return quietly.
Layer* first_named(const std::vector<Layer*>& layers, const std::string& name) {
  for (Layer* l : layers)
    if (l != nullptr && l->name == name) return l;
  return nullptr;
}

// Removes at most one occurrence and does nothing when the value is absent, so callers need no
// membership test first.
template <typename T>
void erase_first(std::vector<T>& v, const T& value) {
  auto it = std::find(v.begin(), v.end(), value);
  if (it != v.end()) v.erase(it);
}

// The copy has to sit under its parents for the sub-network's walk to reach
// it; kinds whose copies do not link themselves are linked here.
void link_under_parents(Layer* copy, const std::vector<Layer*>& parents) {
  for (Layer* p : parents) {
    // A kind that linked itself while being cloned or shared already lists the parent; linking
    // again would enter it twice and upset the child and parent counts.
    if (contains(copy->parents, p)) continue;
    p->addchild(copy);
    copy->addparent(p);
  }
}

}  // namespace

// Makes the graph on the net's own layers first, then binds it to the service, because
// set_compserv needs the device found by make_graph and split copies the optimizer and losses
// stored there.
void Net::build(Optimizer* opt, std::vector<Loss*> lo, CompServ* cs, bool initialize, bool do_optimizer_delete,
                bool do_compserv_delete) {
  // split reads this flag to decide whether the main net's parameters must be copied over the
  // freshly initialized device copies, so it has to be set before set_compserv runs.
  preset_params = !initialize;
  if (built) return;
  if (opt == nullptr) kelto::ErrorMsg("A net is built with an optimizer, got none.", "Net.build");
  std::cout << "Building " << name << (initialize ? "\n" : " without initialization\n");
  make_graph(opt, std::move(lo), initialize);
  owns_optimizer = do_optimizer_delete;
  set_compserv(cs, do_compserv_delete);
  // Set last, so an error raised by any check above leaves the net marked as not built.
  built = true;
}

// Runs for the main net and again for each device sub-network that split creates. The optimizer
// may be null here, unlike in build.
void Net::make_graph(Optimizer* opt, std::vector<Loss*> lo, bool initialize) {
  // -1 means no layer seen yet: the first layer fixes the device and every later one has to agree
  // with it.
  dev = -1;
  for (Layer* l : layers) {
    l->verbosity = 0;
    if (dev == -1) {
      dev = l->dev;
    } else if (l->dev != dev) {
      kelto::ErrorMsg("Net with layers in different devices", "Net.build");
    }
  }
  // One loss per output layer at most: each gets its output's target.
  if (lo.size() > output_layers.size())
    kelto::ErrorMsg("Net has " + std::to_string(output_layers.size()) + " output layers but " +
                        std::to_string(lo.size()) + " losses.",
                    "Net.build");
  // Checked before the old losses and targets are touched, since the loop further down reads the
  // shape of each of these outputs.
  for (size_t j = 0; j < lo.size(); ++j)
    if (output_layers[j]->output == nullptr)
      kelto::ErrorMsg("Output layer " + output_layers[j]->name + " has no output tensor to shape its target.",
                      "Net.build");
  // Optimizers without a clone leave the device copies without one.
  optimizer = opt;
  if (optimizer != nullptr) optimizer->setlayers(layers);
  // A loss present in both the old and the new list survives; only those that dropped out are
  // deleted, and this must happen before the list is replaced.
  for (Loss* l : losses)
    if (std::find(lo.begin(), lo.end(), l) == lo.end()) delete l;
  losses = std::move(lo);
  // The options word carries the net's device in its device slot.
  const int target_option = Tensor::option_code(kelto::kFloat32, dev);
  for (size_t j = 0; j < losses.size(); ++j) {
    Layer* out = output_layers[j];
    if (losses[j] != nullptr && losses[j]->name == "softmax_cross_entropy") out->softmax_output = 1;
    delete out->target;
    // Cleared before the allocation so that a throwing constructor does not leave a pointer to the
    // deleted target.
    out->target = nullptr;
    out->target = new Tensor(out->output->shape, target_option);
  }
  fts();
  bts();
  if (initialize) do_initialize();
}

// Called from build and from rebind. Afterwards snets holds this net itself when no GPU list is
// given, or one copy per selected GPU when split has run.
void Net::set_compserv(CompServ* cs, bool do_compserv_delete) {
  if (cs == nullptr) kelto::ErrorMsg("A net needs a computing service, got none.", "Net.set_compserv");
  // Ownership and pointer are recorded before the checks that follow, so a service handed over for
  // deletion is already held by the net if one of them fails.
  owns_compserv = do_compserv_delete;
  compserv = cs;
  mem_level = cs->mem_level;
  for (Layer* l : layers) l->set_mem_level(mem_level);
  if (cs->type != "local") kelto::ErrorMsg("Distributed version not yet implemented", "Net.set_compserv");
  if (cs->local_gpus.empty()) {
    if (dev != 0) kelto::ErrorMsg("Net and Layers device missmatch", "Net.set_compserv");
    if (cs->local_threads < 1) kelto::ErrorMsg("Threads must be > 0", "Net.set_compserv");
    add_snet(this, "Net.set_compserv");
  } else {
    const int n = gpu_devices();
    if (n == 0) kelto::ErrorMsg("GPU devices not found", "Net.set_compserv");
    // The list is a mask with one entry per device, so its length is compared, not the number of
    // devices chosen: {0, 0, 1} is refused on a machine with two GPUs.
    if (static_cast<size_t>(n) < cs->local_gpus.size())
      kelto::ErrorMsg("GPU list on ComputingService is larger than available devices", "Net.set_compserv");
    // Turns the mask into device positions: {1, 0, 1} gives gpu_indices {0, 2}. Entries are
    // appended, which is why rebind clears the vector first.
    for (size_t i = 0; i < cs->local_gpus.size(); ++i)
      if (cs->local_gpus[i] != 0) gpu_indices.push_back(static_cast<int>(i));
    if (gpu_indices.empty()) kelto::ErrorMsg("No gpu selected", "Net.set_compserv");
    if (!cs->isshared) split(static_cast<int>(gpu_indices.size()), kelto::kFirstGpuCode);
  }
  for (size_t i = 0; i < snets.size(); ++i) fill_staging(i);
}

void Net::add_snet(Net* snet, const char* where) {
  if (snets.size() >= static_cast<size_t>(kMaxSubNets))
    kelto::ErrorMsg("A net holds at most " + std::to_string(kMaxSubNets) + " sub-networks.", where);
  snets.push_back(snet);
}

// Makes one staging tensor per input and output layer of sub-network i, in layer order and with
// the sub-network's own shapes. It appends, so clear_staging must come first when the shapes
// change.
void Net::fill_staging(size_t i) {
  Net* snet = snets[i];
  for (Layer* l : snet->input_layers) {
    if (l->input == nullptr) kelto::ErrorMsg("Input layer " + l->name + " has no input tensor.", "Net.set_compserv");
    input_staging[i].push_back(new Tensor(l->input->shape, 0));
  }
  for (Layer* l : snet->output_layers) {
    if (l->output == nullptr)
      kelto::ErrorMsg("Output layer " + l->name + " has no output tensor.", "Net.set_compserv");
    target_staging[i].push_back(new Tensor(l->output->shape, 0));
  }
}

// Builds c sub-networks, each a full copy of the layers on one selected device. Copy i goes to
// device todev + gpu_indices[i], so with gpu_indices {0, 2} the second copy lands on todev + 2.
void Net::split(int c, int todev) {
  if (c < 0 || static_cast<size_t>(c) > gpu_indices.size())
    kelto::ErrorMsg("Cannot split over " + std::to_string(c) + " devices with " +
                        std::to_string(gpu_indices.size()) + " selected.",
                    "Net.split");
  // Checked for the whole request up front, so the add_snet call below cannot fail halfway on the
  // limit after ownership has been released.
  if (snets.size() + static_cast<size_t>(c) > static_cast<size_t>(kMaxSubNets))
    kelto::ErrorMsg("A net holds at most " + std::to_string(kMaxSubNets) + " sub-networks.", "Net.split");
  for (int i = 0; i < c; ++i) {
    std::vector<Layer*> copies;
    std::vector<Layer*> copy_inputs;
    std::vector<Layer*> copy_outputs;
    std::unique_ptr<Net> snet;
    try {
      for (Layer* l : forward_order) {
        int pos = 0;
        if (isInorig(l, copies, pos)) continue;
        std::vector<Layer*> parents;
        // Only parents that already have a copy are found, so forward_order must list parents
        // before their children.
        for (Layer* p : l->parents)
          if (isInorig(p, copies, pos)) parents.push_back(copies[pos]);
        Layer* copy = nullptr;
        if (l->shared_params) {
          Layer* origin = l->source_layer;
          // The origin's copies are indexed by sub-network, so its copy for device i must have
          // been made earlier in this same walk.
          if (origin == nullptr || origin->copies.size() <= static_cast<size_t>(i)) kelto::ErrorMsg("error", "build");
          Layer* origin_copy = origin->copies[i];
          copy = origin_copy->share(0, 1, parents);
          if (copy == nullptr) kelto::ErrorMsg("Layer " + l->name + " cannot be shared on a device.", "build");
          copy->name = "share_" + origin_copy->name;
          // Points at the main net's layer, not at the origin's copy; setTrainable and
          // initializeLayer find device copies through this link.
          copy->source_layer = l;
        } else {
          copy = l->clone(i, 1, parents, todev + gpu_indices[i]);
          if (copy == nullptr) kelto::ErrorMsg("Layer " + l->name + " cannot be cloned to a device.", "build");
          copy->name = "clone_" + std::to_string(i) + l->name;
          l->copies.push_back(copy);
        }
        copies.push_back(copy);
        link_under_parents(copy, parents);
        if (contains(input_layers, l)) copy_inputs.push_back(copy);
        if (contains(output_layers, l)) copy_outputs.push_back(copy);
      }
      snet = std::make_unique<Net>(copy_inputs, copy_outputs);
    } catch (...) {
      // Nothing owns this sub-network's copies yet.
      for (Layer* copy : copies) {
        // The failed copy is taken out of its original's list before deletion, which keeps
        // copies[i] in step with sub-network i and free of dead pointers.
        for (Layer* l : forward_order) erase_first(l->copies, copy);
        delete copy;
      }
      throw;
    }
    Net* added = snet.get();
    add_snet(snet.release(), "Net.split");
    added->name = "snet_" + std::to_string(i);
    // Each sub-network gets its own optimizer clone but the same Loss objects. Initialization is
    // on here even for preset parameters.
    added->make_graph(optimizer != nullptr ? optimizer->clone() : nullptr, losses, true);
    // Has to follow make_graph, whose initialization would otherwise overwrite the copied values.
    // Layers are paired by position in the two layer lists.
    if (preset_params) {
      std::cout << "Copying onnx params to devices" << std::endl;
      for (Net* s : snets) {
        if (s == this) continue;
        for (size_t m = 0; m < layers.size() && m < s->layers.size(); ++m) layers[m]->copy(s->layers[m]);
      }
    }
    added->plot("smodel.pdf", "LR");
  }
}

// The main net's layers take the full batch and each sub-network a share, with staging rebuilt to
// match. On the host the single share equals b.
void Net::resize(int b) {
  if (b == batch_size) return;
  resized = true;
  batch_size = b;
  const int n = static_cast<int>(snets.size());
  std::vector<int> shares;
  if (n > 0) {
    if (b < n) {
      std::printf("=====> Warning: batch_size (%d) lower than compserv resources (%d)\n", b, n);
      shares.assign(static_cast<size_t>(std::max(b, 0)), 1);
    } else {
      shares.assign(static_cast<size_t>(n), b / n);
      // The last sub-network takes the remainder: 10 samples over 4 sub-networks become 2, 2, 2
      // and 4.
      shares.back() += b % n;
    }
  }
  for (Layer* l : layers) l->resize(b);
  for (size_t j = 0; j < shares.size(); ++j) {
    clear_staging(j);
    Net* snet = snets[j];
    snet->batch_size = shares[j];
    for (Layer* l : snet->layers) l->resize(shares[j]);
    fill_staging(j);
  }
  reset();
}

void Net::setTrainable(const std::string& lname, bool value) {
  if (!built)
    kelto::ErrorMsg("Change Layers weights trainable flag should after Net::build( )", "Net::setTrainable");
  Layer* l = first_named(layers, lname);
  if (l == nullptr) kelto::ErrorMsg("this layer " + lname + " not in the Net!", "Net::setTrainable");
  l->setTrainable(value);
  // Device copies are matched by source_layer. On the host snets holds this net, so the loop
  // reaches layers in it whose source is l.
  for (Net* snet : snets)
    for (Layer* copy : snet->layers)
      if (copy != nullptr && copy->source_layer == l) copy->setTrainable(value);
}

// Unlinks the layer from parents, children and the net's lists, then drops the net's reference. An
// unknown name is ignored.
void Net::removeLayer(const std::string& lname) {
  if (built) kelto::ErrorMsg("Only remove layers BEFORE Build", "Net::removeLayer");
  Layer* l = first_named(layers, lname);
  if (l == nullptr) return;
  std::cout << "removing " << lname << std::endl;
  for (Layer* p : l->parents) {
    auto it = std::find(p->children.begin(), p->children.end(), l);
    if (it != p->children.end()) {
      p->children.erase(it);
      // The count is lowered only when an entry was really erased, keeping it equal to the change
      // in the vector.
      --p->child_count;
    }
  }
  for (size_t k = 0; k < output_layers.size(); ++k) {
    if (output_layers[k]->name == lname) {
      output_layers.erase(output_layers.begin() + static_cast<std::ptrdiff_t>(k));
      std::cout << "Warning: output layer has been removed" << std::endl;
      break;
    }
  }
  // Nothing may keep a link to the deleted layer or read its output.
  for (Layer* child : l->children) {
    auto it = std::find(child->parents.begin(), child->parents.end(), l);
    if (it != child->parents.end()) {
      child->parents.erase(it);
      --child->parent_count;
    }
    // The comparison needs l's output pointer, so it is done while l is still alive.
    if (child->input != nullptr && child->input == l->output) child->input = nullptr;
  }
  erase_first(input_layers, l);
  erase_first(output_layers, l);
  erase_first(walked, l);
  erase_first(walked_back, l);
  // All lists let go of l before drop_reference, which deletes it when no references remain.
  erase_first(layers, l);
  drop_reference(l);
}

void Net::initializeLayer(const std::string& lname) {
  Layer* l = first_named(layers, lname);
  if (l == nullptr) return;
  std::cout << "Initialize " << lname << std::endl;
  l->initialize();
  // On the host the net is its own sub-network and the call above has already done the work.
  if (snets.empty() || snets[0] == this) return;
  for (Net* snet : snets)
    for (Layer* copy : snet->layers)
      if (copy != nullptr && copy->source_layer == l) {
        std::cout << "Initialize " << lname << " on device" << std::endl;
        copy->initialize();
      }
}

Layer* Net::getLayer(const std::string& lname) {
  Layer* l = first_named(layers, lname);
  if (l == nullptr) kelto::ErrorMsg("Layer " + lname + " not found in model", "getLayer");
  return l;
}

void Net::enable_distributed() {
  for (Layer* l : layers) l->enable_distributed();
  // The device copies; on the host the net is its own sub-network and its
  // layers are done already.
  for (Net* snet : snets) {
    if (snet == this) continue;
    for (Layer* l : snet->layers) l->enable_distributed();
  }
}

void Net::toCPU(int threads) { rebind(new CompServ(threads, {}, {}, 0, 0)); }

void Net::toGPU(std::vector<int> gpus, int lsb, int mem) { rebind(new CompServ(0, std::move(gpus), {}, lsb, mem)); }

void Net::rebind(CompServ* cs) {
  // Must precede release_snets, as the loop takes its bound from the current number of
  // sub-networks.
  for (size_t i = 0; i < snets.size(); ++i) clear_staging(i);
  // The old device copies and the owned service go with the old binding.
  release_snets();
  gpu_indices.clear();
  if (owns_compserv) delete compserv;
  compserv = nullptr;
  set_compserv(cs, true);
}

void Net::do_initialize() {
  for (Layer* l : layers) l->initialize();
}

void Net::do_reset() {
  for (Layer* l : layers) l->reset();
}

void Net::do_reset_grads() {
  for (Layer* l : layers) l->zeroGrads();
}

void Net::do_forward() {
  for (Layer* l : forward_order) l->forward();
}

void Net::do_backward() {
  for (Layer* l : backward_order) {
    // Each layer's parents get their delta prepared just before its backward pass. With a non-zero
    // memory level the layer's own delta is freed once that pass is over.
    l->mem_delta_parent();
    l->backward();
    if (l->mem_level != 0) l->free_delta();
  }
}

void Net::do_applygrads() {
  // Uses this net's own batch_size, which for a sub-network is its share after a resize. Without
  // an optimizer the step does nothing.
  if (optimizer != nullptr) optimizer->applygrads(batch_size);
}

// The data hooks between the main net and its sub-networks: the layers keep
// their tensors in place, so nothing moves.
void Net::do_delta() {}
void Net::do_compute_loss() {}
void Net::sync_weights() {}
void distributeTensor(Layer*, const std::string&, int) {}

// Moves no data; it only verifies that the sub-networks expected to hold samples contain a copy of
// the layer. Host nets return at once.
void collectTensor(Layer* l, const std::string&, int) {
  Net* net = l != nullptr ? l->net : nullptr;
  if (net == nullptr || net->snets.empty() || net->snets[0]->dev == 0) return;
  const size_t n = net->snets.size();
  size_t checked = n;
  if (l->output != nullptr && l->output->ndim == 1 && n > 1) {
    std::cout << "Warning " << l->name << " samples lower than Computing Service\n"
              << "Normally it means that you have used some reduction layer that avoids data parallelism\n";
    checked = 1;
  } else if (l->output != nullptr && l->output->ndim >= 1) {
    // With fewer samples than sub-networks only the first ones are checked: a first dimension of 2
    // over 4 sub-networks checks two.
    checked = std::min(n, static_cast<size_t>(std::max<int64_t>(l->output->shape[0], 0)));
  }
  for (size_t i = 0; i < checked; ++i) {
    int pos = 0;
    if (!isInorig(l, net->snets[i]->layers, pos)) {
      std::cout << "LAYER:" << l->name << "\n";
      kelto::ErrorMsg("layer not found in subgrap", "Net::collectTensor");
    }
  }
}
