// Thin wrappers over the network; the decisions of their own are build's
// defaults and count checks, the toGPU level names, the index vectors of the
// batch steps, getOut and the layer-to-layer copies.
#include "apis/kelto/model_api.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "layers/layer.h"
#include "losses/loss.h"
#include "net/compserv.h"
#include "net/net.h"
#include "net/netloss.h"
#include "optimizers/optim.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"
#include "utils/profile.h"

namespace kelto {

namespace {

// Spliced into both count errors of build, so the message shows the exact entry that fills the
// place of an output.
const std::string kNoneInQuotes = "\"none\"";

// Indices 0 .. n-1 for the first extent of the first input.
std::vector<int> all_indices(const std::vector<Tensor*>& in) {
  // The first input alone sets the count, so it must exist before its shape is read.
  if (in.empty() || in[0] == nullptr) ErrorMsg("a batch step needs at least one input tensor", "train_batch");
  // A tensor without axes gives 0 and thus an empty index list; a shape of {32, 784} gives the
  // indices 0 to 31.
  const int64_t n = in[0]->shape.empty() ? 0 : in[0]->shape[0];
  std::vector<int> indices;
  for (int64_t i = 0; i < n; ++i) indices.push_back(static_cast<int>(i));
  return indices;
}

// collect, copy, distribute: the order every per-device copy keeps.
void copy_between(Layer* from, Tensor* src, Layer* to, Tensor* dst, const std::string& kind, int index) {
  // Collect acts on the source layer and distribute on the target, both by kind and index, while
  // copyTensor sees just the two pointers. The caller must therefore pass the tensors that this
  // kind and index stand for in their layers.
  collectTensor(from, kind, index);
  copyTensor(src, dst);
  distributeTensor(to, kind, index);
}

// Bounds-checked access to a layer's tensor list, used by the gradient and parameter copies. With
// two entries, positions 0 and 1 pass, while 2 and -1 end in an error that names the layer and the
// position.
Tensor* listed(const std::vector<Tensor*>& list, int index, const Layer* layer, const char* what) {
  // The sign is tested first, because a negative index cast to size_t would turn into a huge
  // number. The access below relies on ErrorMsg not returning.
  if (index < 0 || static_cast<size_t>(index) >= list.size())
    ErrorMsg(std::string("Layer ") + layer->name + " has no " + what + " at position " + std::to_string(index));
  return list[static_cast<size_t>(index)];
}

// The defaults of a build: a host service over every hardware thread and
// SGD(0.001, 0.9); the net owns both, and the caller's too.
void build_with(Net* net, Optimizer* o, const std::vector<Loss*>& losses, CompServ* cs, bool init_weights) {
  // A default is created only for a null argument, so the net's build receives a service and an
  // optimizer in every case.
  if (cs == nullptr) cs = new CompServ(static_cast<int>(std::thread::hardware_concurrency()), {}, {}, 1, 0);
  if (o == nullptr) o = new SGD(0.001f, 0.9f, 0.0f, false);
  net->build(o, losses, cs, init_weights, true, true);
}

}  // namespace

// ---- building and naming

Net* Model(std::vector<Layer*> in, std::vector<Layer*> out) { return new Net(in, out); }
void setName(Net* net, const std::string& name) { net->name = name; }
Layer* getLayer(Net* net, const std::string& name) { return net->getLayer(name); }
void removeLayer(Net* net, const std::string& name) { net->removeLayer(name); }
void initializeLayer(Net* net, const std::string& name) { net->initializeLayer(name); }
void setTrainable(Net* net, const std::string& name, bool trainable) { net->setTrainable(name, trainable); }
std::vector<std::vector<Tensor*>> get_parameters(Net* net, bool deepcopy) { return net->get_parameters(deepcopy); }
void set_parameters(Net* net, const std::vector<std::vector<Tensor*>>& params) { net->set_parameters(params); }

// Losses are matched to output layers by position, so both lists need one entry per output layer:
// a net with two outputs takes two names in each. The loss count is checked before any loss object
// exists.
void build(Net* net, Optimizer* o, const std::vector<std::string>& lo, const std::vector<std::string>& me,
           CompServ* cs, bool init_weights) {
  if (lo.size() != net->output_layers.size())
    ErrorMsg("Different number of losses and output layers. Use " + kNoneInQuotes, "build");
  // "none" gives a plain loss, an unknown name an empty entry.
  std::vector<Loss*> losses;
  for (const std::string& name : lo) losses.push_back(getLoss(name));
  if (me.size() != net->output_layers.size()) {
    // The losses still belong to this function here, and ErrorMsg leaves it, so they are deleted
    // first. Deleting an empty entry does nothing.
    for (Loss* l : losses) delete l;
    ErrorMsg("Different number of metrics and output layers. Use " + kNoneInQuotes, "build");
  }
  build_with(net, o, losses, cs, init_weights);
}

// Passes an empty loss list and skips the count checks, so the number of output layers does not
// matter here.
void build(Net* net, Optimizer* o, CompServ* cs, bool init_weights) { build_with(net, o, {}, cs, init_weights); }

// Marks the layer itself and hands back the same pointer, so the call can sit inside a larger
// expression; no copy of the layer is made.
Layer* detach(Layer* l) {
  l->set_detach();
  return l;
}

// The vector is a copy but its pointers are not, so the caller's own layers are the ones marked.
std::vector<Layer*> detach(std::vector<Layer*> l) {
  for (Layer* layer : l) layer->set_detach();
  return l;
}

// ---- placement

void toGPU(Net* net) { net->toGPU({1}, 1, 0); }
// The forms without a level name pass level 0, and those without lsb pass 1. The mask is
// positional, so {0, 1} selects GPU 1 alone.
void toGPU(Net* net, std::vector<int> g) { net->toGPU(std::move(g), 1, 0); }
void toGPU(Net* net, std::vector<int> g, int lsb) { net->toGPU(std::move(g), lsb, 0); }
// The name is resolved while the arguments are evaluated, so a bad one fails before the net is
// touched.
void toGPU(Net* net, const std::string& mem) { net->toGPU({1}, 1, mem_level_of(mem, "toGPU")); }
void toGPU(Net* net, std::vector<int> g, const std::string& mem) {
  net->toGPU(std::move(g), 1, mem_level_of(mem, "toGPU"));
}
void toGPU(Net* net, std::vector<int> g, int lsb, const std::string& mem) {
  net->toGPU(std::move(g), lsb, mem_level_of(mem, "toGPU"));
}
void toCPU(Net* net, int t) { net->toCPU(t); }

// ---- training, evaluation and inference

void fit(Net* net, const std::vector<Tensor*>& in, const std::vector<Tensor*>& out, int batch, int epochs) {
  net->fit(in, out, batch, epochs);
}
void evaluate(Net* net, const std::vector<Tensor*>& in, const std::vector<Tensor*>& out, int bs) {
  net->evaluate(in, out, bs);
}
std::vector<Tensor*> predict(Net* net, const std::vector<Tensor*>& in) { return net->predict(in); }

// Counts the batch before running it. The closing 0 selects the training step, where eval_batch
// passes 1.
void train_batch(Net* net, std::vector<Tensor*> in, std::vector<Tensor*> out, std::vector<int> indices) {
  net->batch_count++;
  net->train_batch(std::move(in), std::move(out), std::move(indices), 0);
}
// Runs the same network step with mode 1 and leaves batch_count as it was, so evaluation does not
// shift the count of training batches.
void eval_batch(Net* net, std::vector<Tensor*> in, std::vector<Tensor*> out, std::vector<int> indices) {
  net->train_batch(std::move(in), std::move(out), std::move(indices), 1);
}
void train_batch(Net* net, std::vector<Tensor*> in, std::vector<Tensor*> out) {
  // Must come before the moves below: once the vector has been moved from, its first tensor can no
  // longer be relied on to give the batch extent.
  std::vector<int> indices = all_indices(in);
  train_batch(net, std::move(in), std::move(out), std::move(indices));
}
void eval_batch(Net* net, std::vector<Tensor*> in, std::vector<Tensor*> out) {
  // Taken before the moves for the same reason as in train_batch.
  std::vector<int> indices = all_indices(in);
  eval_batch(net, std::move(in), std::move(out), std::move(indices));
}

// Draws with replacement, so an index may occur twice: batch_size 4 and num_samples 10 give four
// values from 0 to 9. The draws come from std::rand, so their sequence follows the seed set
// through std::srand.
std::vector<int> random_indices(int batch_size, int num_samples) {
  // Guards the remainder below against a division by zero. A batch_size of 0 passes even without
  // samples and returns an empty list.
  if (batch_size > 0 && num_samples == 0) ErrorMsg("random_indices needs samples to draw from", "random_indices");
  std::vector<int> indices;
  for (int i = 0; i < batch_size; ++i) indices.push_back(std::rand() % num_samples);
  return indices;
}

void set_mode(Net* net, int mode) { net->setmode(mode); }
void zeroGrads(Net* net) { net->reset_grads(); }

// The forward overloads share one order: reset, run, then read the result through getOut. The
// layers returned are the net's own, so their tensors may change with the next pass.
std::vector<Layer*> forward(Net* net, std::vector<Layer*> in) {
  net->reset();
  net->forward(std::move(in));
  return getOut(net);
}
std::vector<Layer*> forward(Net* net, std::vector<Tensor*> in) {
  net->reset();
  net->forward(std::move(in));
  return getOut(net);
}
std::vector<Layer*> forward(Net* net, int b) {
  // The resize comes first, so that reset and the pass both work at the new batch size.
  net->resize(b);
  net->reset();
  net->forward();
  return getOut(net);
}
// Supplies no input, so the pass runs on what the input layers already hold.
std::vector<Layer*> forward(Net* net) {
  net->reset();
  net->forward();
  return getOut(net);
}

// Declared output layers win. Without them the result is the layers that have no children, in the
// order of net->layers: if a feeds b and c, that is b and c.
std::vector<Layer*> getOut(Net* net) {
  if (!net->output_layers.empty()) return net->output_layers;
  std::vector<Layer*> leaves;
  for (Layer* l : net->layers)
    if (l->children.empty()) leaves.push_back(l);
  // An empty result would look like a finished pass without outputs, so it is raised as an
  // exception instead.
  if (leaves.empty()) throw std::runtime_error("forward over net " + net->name + " without outputs");
  return leaves;
}

void backward(Net* net, std::vector<Tensor*> target) { net->backward(std::move(target)); }
// An empty target list goes through the same network call as the overload with targets; spelling
// out its type pins which overload is meant.
void backward(Net* net) { net->backward(std::vector<Tensor*>{}); }
void update(Net* net) { net->update(); }
void reset_loss(Net* net) { net->reset_loss(); }
void print_loss(Net* net, int batch) { net->print_loss(batch, -1); }
std::vector<float> get_losses(Net* net) { return net->get_losses(); }
std::vector<float> get_metrics(Net* net) { return net->get_metrics(); }
void setlr(Net* net, std::vector<float> p) { net->setlr(std::move(p)); }

// ---- loss graphs

// The loss graph is never built, so it has no sub-networks to run over: its
// backward step runs directly on the graph, as on a host net.
void backward(NetLoss* l) {
  // backward_t takes the address of a net pointer, so a local copy is used and l->graph itself
  // cannot be reassigned through it.
  Net* slot = l->graph;
  backward_t(&slot);
}
void optimize(NetLoss* l) { backward(l); }
// Runs the losses one after another in list order; an empty list does nothing.
void optimize(std::vector<NetLoss*> l) {
  for (NetLoss* loss : l) optimize(loss);
}
float compute_loss(NetLoss* l) { return l->compute(); }
// A metric is held as a NetLoss too, so its value comes from the same compute call as a loss.
float compute_metric(NetLoss* l) { return l->compute(); }

// ---- layer-to-layer copies

void copyOutput(Layer* from, Layer* to) { copy_between(from, from->output, to, to->output, "output", 0); }
void copyDelta(Layer* from, Layer* to) { copy_between(from, from->delta, to, to->delta, "delta", 0); }

// Both lookups are arguments, so they finish before the copy starts: a bad index on either side
// leaves both layers unchanged.
void copyGradient(Layer* from, Layer* to, int index) {
  copy_between(from, listed(from->grads, index, from, "gradient"), to, listed(to->grads, index, to, "gradient"),
               "gradient", index);
}

void copyParam(Layer* from, Layer* to, int index) {
  // Only -1 means all parameters. Another negative value, such as -2, goes to the lookup and is
  // rejected there.
  if (index != -1) {
    copy_between(from, listed(from->params, index, from, "parameter"), to,
                 listed(to->params, index, to, "parameter"), "param", index);
    return;
  }
  std::cout << "copy all params from " << from->name << " to " << to->name << "\n";
  // The source decides how many are copied, and surplus target parameters stay as they are. The
  // target is checked one position at a time: with three source and two target parameters, 0 and 1
  // are copied before position 2 raises the error.
  for (size_t j = 0; j < from->params.size(); ++j) {
    const int position = static_cast<int>(j);
    copy_between(from, from->params[j], to, listed(to->params, position, to, "parameter"), "param", position);
  }
}

// Does the last step of copyParam alone, for host parameters that were changed by other means.
void distributeParams(Layer* l) {
  for (size_t j = 0; j < l->params.size(); ++j) distributeTensor(l, "param", static_cast<int>(j));
}

// ---- reporting and utilities

void summary(Net* net) { std::cout << net->summary() << std::endl; }
void plot(Net* net, const std::string& fname, const std::string& rankdir) { net->plot(fname, rankdir); }
void setlogfile(Net* net, const std::string& fname) { net->setlogfile(fname); }
void show_profile() { __show_profile(); }

// Tests by opening the file for reading, so a file that exists but cannot be read also gives
// false.
bool exist(const std::string& name) {
  FILE* file = std::fopen(name.c_str(), "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace kelto
