// The run-time side of a model graph: modes and learning rates, parameters,
// passes and updates, loss bookkeeping with its progress and log lines, and
// the fit, evaluate and predict drivers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numeric>
#include <string>

#include "layers/layer.h"
#include "losses/loss.h"
#include "net/compserv.h"
#include "net/net.h"
#include "optimizers/optim.h"
#include "tensor/tensor.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

namespace {

double seconds_since(std::chrono::system_clock::time_point start) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - start);
  return static_cast<double>(ns.count()) / 1e9;
}

// A mean over no samples is reported as 0.
float per_sample(float total, int samples) {
  return samples > 0 ? total / static_cast<float>(samples) : 0.0f;
}

// Callers read shape[0] as the sample count, so null tensors and tensors without axes must be
// stopped first.
void require_tensor(const Tensor* t, const char* what, const char* where) {
  if (t == nullptr || t->ndim < 1)
    kelto::ErrorMsg(std::string(what) + " needs tensors with a sample axis.", where);
}

// "[ * , d1, d2]": the extents after the batch axis.
std::string expected_shape(const std::vector<int64_t>& shape) {
  std::string text = "[ * ";
  for (size_t d = 1; d < shape.size(); ++d) text += ", " + std::to_string(shape[d]);
  return text + "]";
}

bool same_sample_shape(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  // Compares from the second axis on, so {16, 3, 32} matches {100, 3, 32}. Both shapes must be
  // non-empty and equally long, because std::equal reads b for the length of a; check_samples
  // compares the lengths beforehand.
  return std::equal(a.begin() + 1, a.end(), b.begin() + 1);
}

}  // namespace

// Mode 1 is set by fit and 0 by evaluate and predict, and print_loss picks its log file by it.
// Layers are reached through the sub-networks, so the main net's own layers change only when it is
// its own sub-network.
void Net::setmode(int m) {
  mode = m;
  for (Net* snet : snets) {
    snet->mode = m;
    for (Layer* l : snet->layers) l->setmode(m);
  }
}

void Net::setlr(std::vector<float> p) {
  for (Net* snet : snets)
    if (snet->optimizer != nullptr) snet->optimizer->change(p);
}

void Net::set_parameters(const std::vector<std::vector<Tensor*>>& params) {
  const char* where = "Net::set_parameters";
  if (params.size() != layers.size())
    kelto::ErrorMsg("AssertionError: The number of layers in params does not match the number of layers in this "
                    "network (" +
                        std::to_string(params.size()) + "!=" + std::to_string(layers.size()) + ")",
                    where);
  // The whole list is checked before the first copy, so a wrong count or a missing tensor leaves
  // the weights untouched.
  for (size_t j = 0; j < layers.size(); ++j) {
    if (layers[j]->params.size() != params[j].size())
      kelto::ErrorMsg("AssertionError: The number of parameters in layer '" + std::to_string(static_cast<int>(j)) +
                          "'(" + layers[j]->name +
                          ") does not match the number of parameters in the given vector<Tensor*>. (" +
                          std::to_string(layers[j]->params.size()) + "!=" + std::to_string(params[j].size()) + ")",
                      where);
    for (size_t l = 0; l < params[j].size(); ++l)
      if (params[j][l] == nullptr || layers[j]->params[l] == nullptr)
        kelto::ErrorMsg("Parameter " + std::to_string(l) + " of layer " + layers[j]->name + " is missing.", where);
  }
  for (size_t j = 0; j < layers.size(); ++j) {
    for (size_t l = 0; l < params[j].size(); ++l) {
      kelto::copyTensor(params[j][l], layers[j]->params[l]);
      sync_weights();
    }
  }
}

// Row j belongs to layers[j], the arrangement set_parameters expects back. With deepcopy the
// caller owns the clones; without it the pointers are the net's own tensors and must not be
// deleted.
std::vector<std::vector<Tensor*>> Net::get_parameters(bool deepcopy) {
  std::vector<std::vector<Tensor*>> result;
  for (Layer* l : layers) {
    std::vector<Tensor*> own;
    for (size_t j = 0; j < l->params.size(); ++j) {
      collectTensor(l, "param", static_cast<int>(j));
      own.push_back(deepcopy ? l->params[j]->clone() : l->params[j]);
    }
    result.push_back(std::move(own));
  }
  return result;
}

void Net::reset() {
  do_reset();
  // The test lets a net without sub-networks be reset too.
  if (!snets.empty()) run_snets(reset_t);
}

void Net::reset_grads() {
  do_reset_grads();
  if (!snets.empty()) run_snets(reset_grads_t);
}

// Starts a new averaging window. Sums and sample_count must go to zero together, because the
// reported loss is one divided by the other.
void Net::reset_loss() {
  std::fill(loss_totals.begin(), loss_totals.end(), 0.0f);
  std::fill(metric_totals.begin(), metric_totals.end(), 0.0f);
  std::fill(batch_results.begin(), batch_results.end(), 0.0f);
  sample_count = 0;
}

void Net::forward() {
  reset();
  run_snets(forward_t);
}

void Net::forward(std::vector<Tensor*> in) {
  reset();
  // An empty list skips the copy and runs on whatever the input layers already hold.
  if (!in.empty()) {
    if (in.size() != input_layers.size())
      kelto::ErrorMsg("size missmatch in list of tensors", "Net.forward(vtensor)");
    for (const Tensor* t : in) require_tensor(t, "forward", "Net.forward(vtensor)");
    for (const Layer* l : input_layers)
      if (l->output == nullptr)
        kelto::ErrorMsg("Input layer " + l->name + " has no output tensor.", "Net.forward(vtensor)");
    // The first tensor decides the batch size: 32 samples on a net set to 16 resize it to 32. This
    // comes before the copy, so the data goes into the tensors of the resized net.
    if (in[0]->shape[0] != batch_size) resize(static_cast<int>(in[0]->shape[0]));
    for (size_t j = 0; j < in.size(); ++j) kelto::copyTensor(in[j], input_layers[j]->output);
    for (Layer* l : input_layers) distributeTensor(l, "output", 0);
  }
  run_snets(forward_t);
}

void Net::forward(std::vector<Layer*> in) {
  // Remembered so that backward can hand the input deltas back to the layers this data came from.
  source_layers = in;
  reset();
  if (in.empty()) {
    // The typed empty vector selects the tensor overload; calling this overload again would
    // recurse without end.
    forward(std::vector<Tensor*>{});
    return;
  }
  if (in.size() != input_layers.size()) kelto::ErrorMsg("size missmatch in list of tensors", "Net.forward(vtensor)");
  for (const Layer* l : in)
    if (l == nullptr || l->output == nullptr || l->output->ndim < 1)
      kelto::ErrorMsg("forward needs source layers with an output.", "Net.forward(vtensor)");
  if (in[0]->output->shape[0] != batch_size) resize(static_cast<int>(in[0]->output->shape[0]));
  std::vector<Tensor*> outputs;
  for (Layer* l : in) {
    // Source layers may belong to another net, so their outputs are collected from its devices
    // before the tensor overload copies them in.
    collectTensor(l, "output", 0);
    outputs.push_back(l->output);
  }
  forward(outputs);
}

// Runs the net's own pass, copies the deltas of its inputs to the source layers recorded by
// forward, then continues into the nets owning those layers. With sources from nets A, A and B,
// three deltas are copied, and A and B run once each.
void Net::backward() {
  batch_count += 1;
  run_snets(backward_t);
  // Both lists are indexed by j, so the shorter one sets the limit. Without recorded sources the
  // loop does nothing.
  const size_t n = std::min(source_layers.size(), input_layers.size());
  for (size_t j = 0; j < n; ++j) {
    Layer* source = source_layers[j];
    // A detached source takes no delta, and the second loop does not continue into its net on its
    // account.
    if (source->detached) continue;
    Layer* in = input_layers[j];
    in->mem_delta();
    collectTensor(in, "delta", 0);
    source->mem_delta();
    kelto::copyTensor(in->delta, source->delta);
    distributeTensor(source, "delta", 0);
  }
  // A separate loop, because a net that owns several sources must have the deltas of all of them
  // before its single pass.
  std::vector<Net*> visited;
  for (Layer* source : source_layers) {
    if (source->detached) continue;
    // The net itself is excluded because source_layers is still filled at this point, so calling
    // its own backward would repeat without end.
    Net* owner = source->net;
    if (owner == nullptr || owner == this ||
        std::find(visited.begin(), visited.end(), owner) != visited.end()) continue;
    visited.push_back(owner);
    owner->backward();
  }
  // Forgotten after use, so the next backward does not send deltas to the sources of an earlier
  // forward.
  source_layers.clear();
}

// The targets are the output layers' own: there is nothing to take here.
void Net::backward(std::vector<Tensor*>) {}

void Net::delta() { run_snets(delta_t); }

// Needs at least one sub-network, since snets[0] is read without a test. Synchronising is
// considered only for several sub-networks whose first is not on device 0.
void Net::update() {
  run_snets(update_t);
  if (static_cast<size_t>(batch_size) < snets.size())
    kelto::ErrorMsg("batch_size lower than computing service parallelism", "update");
  // A period of 0 never synchronises.
  if (snets[0]->dev != 0 && snets.size() > 1 && compserv != nullptr && compserv->lsb > 0 &&
      batch_count % compserv->lsb == 1)
    sync_weights();
}

void Net::compute_loss() {
  run_snets(compute_loss_t);
  if (static_cast<size_t>(batch_size) < snets.size())
    kelto::ErrorMsg("batch_size lower than computing service parallelism", "compute_loss");
  // Device sub-networks collect results of their own, which are added up here. On the host the net
  // is its own sub-network, and adding would count its results twice.
  if (snets[0]->dev != 0) {
    for (const Net* snet : snets) {
      const size_t n = std::min(batch_results.size(), snet->batch_results.size());
      for (size_t k = 0; k < n; ++k) batch_results[k] += snet->batch_results[k];
    }
  }
  // Moves the batch results into the running totals and clears them, so the next batch starts from
  // zero. A summed loss of 8 over a batch of 16 adds 8 to the total and 16 to sample_count, which
  // print_loss shows as 0.500.
  for (size_t k = 0; k < output_layers.size(); ++k) {
    loss_totals[k] += batch_results[2 * k];
    metric_totals[k] += batch_results[2 * k + 1];
    batch_results[2 * k] = 0.0f;
    batch_results[2 * k + 1] = 0.0f;
  }
  sample_count += batch_size;
}

void Net::print_loss(int b, int nb) {
  if (nb != -1) {
    const int bar = 20;
    // The bar is 20 characters wide: b = 4 of nb = 10 gives 5 * 20 / 10 = 10 marks, one slash and
    // 9 dashes. A b at or beyond nb fills it, and the next line turns a negative result into 0.
    int filled = (b < nb && nb > 0) ? (b + 1) * bar / nb : bar;
    filled = std::max(filled, 0);
    std::string text = "[" + std::string(static_cast<size_t>(filled), 'X');
    if (filled < bar) {
      // The slash changes direction every two steps, which makes the tip of the bar appear to
      // move.
      text += (b % 4 == 0 || b % 4 == 1) ? '/' : '\\';
      text += std::string(static_cast<size_t>(bar - filled - 1), '-');
    }
    std::printf("%s] ", text.c_str());
  }
  std::printf("%d ", b);
  FILE* log = nullptr;
  if (mode != 0 && train_log.open) log = train_log.file;
  if (mode == 0 && test_log.open) log = test_log.file;
  for (size_t c = 0; c < output_layers.size(); ++c) {
    // There may be fewer losses than outputs. An output without one prints empty brackets, and its
    // log entry holds just the name.
    const bool has_loss = losses.size() >= c + 1;
    const float value = has_loss ? per_sample(loss_totals[c], sample_count) : 0.0f;
    std::printf("%s[", output_layers[c]->name.c_str());
    if (has_loss) std::printf("loss=%1.3f ", value);
    std::printf("] ");
    if (log != nullptr) {
      std::fprintf(log, "%s ", output_layers[c]->name.c_str());
      if (has_loss)
        std::fprintf(log, "loss[%s]=%1.4f ", losses[c] != nullptr ? losses[c]->name.c_str() : "", value);
      std::fprintf(log, " -- ");
    }
  }
  // The console text ends without a newline, so it could stay in the buffer unless flushed.
  std::fflush(stdout);
  if (log != nullptr) {
    std::fprintf(log, "\n");
    std::fflush(log);
  }
}

std::vector<float> Net::get_losses() {
  std::vector<float> values;
  // Results not yet moved by compute_loss are included, and the list stops at the shorter of
  // outputs and losses.
  for (size_t k = 0; k < output_layers.size() && k < losses.size(); ++k)
    values.push_back(per_sample(loss_totals[k] + batch_results[2 * k], sample_count));
  return values;
}

std::vector<float> Net::get_metrics() {
  std::vector<float> values;
  // Returns the plain sums, not divided by sample_count as the losses are.
  for (size_t k = 0; k < output_layers.size(); ++k) values.push_back(metric_totals[k] + batch_results[2 * k + 1]);
  return values;
}

// The layers' graph passes hold no sample selection: a batch step has
// nothing to run on.
void Net::train_batch(std::vector<Tensor*>, std::vector<Tensor*>, std::vector<int>, int) {}

std::vector<Tensor*> Net::predict(std::vector<Tensor*> in) {
  // An empty list has to be refused here, because forward would accept it and run on the inputs of
  // an earlier call.
  if (in.empty()) kelto::ErrorMsg("size missmatch in list of tensors", "Net.predict");
  require_tensor(in[0], "predict", "Net.predict");
  std::printf("Predict %d samples\n", static_cast<int>(in[0]->shape[0]));
  // The mode stays at 0 after the return; fit sets it back to 1.
  setmode(0);
  forward(in);
  std::vector<Tensor*> outputs;
  try {
    for (Layer* l : output_layers) {
      collectTensor(l, "output", 0);
      if (l->output == nullptr) kelto::ErrorMsg("Output layer " + l->name + " has no output.", "Net.predict");
      // Cloned so the results do not change with the next forward. The caller owns the clones, and
      // if a later output fails, the handler below deletes those already made.
      outputs.push_back(l->output->clone());
    }
  } catch (...) {
    for (Tensor* t : outputs) delete t;
    throw;
  }
  return outputs;
}

// Swapping with a position strictly below i leaves no element in its own place once n is 2 or
// more. For n = 3, a first pick of 0 turns 0 1 2 into 2 1 0, and the last swap gives 1 2 0. The
// array comes from new[], so it must be released with delete[].
int* ProduceRandomIndex(int n) {
  if (n < 0) kelto::ErrorMsg("A permutation needs a count of 0 or more, got " + std::to_string(n) + ".");
  int* a = new int[static_cast<size_t>(n)];
  std::iota(a, a + n, 0);
  // i >= 1, so the modulus never reaches zero.
  for (int i = n - 1; i >= 1; --i) std::swap(a[i], a[std::rand() % i]);
  return a;
}

// The order of the checks matters: tensors are known to have a sample axis before shape[0] is
// read, and both lists are known to be non-empty before in[0] and out[0] are used.
int Net::check_samples(const std::vector<Tensor*>& in, const std::vector<Tensor*>& out, bool for_fit,
                       const char* where) {
  for (const Tensor* t : in) require_tensor(t, "fit and evaluate", where);
  for (const Tensor* t : out) require_tensor(t, "fit and evaluate", where);
  for (const Tensor* x : in)
    for (const Tensor* y : out)
      if (x->shape[0] != y->shape[0]) kelto::ErrorMsg("different number of samples in input X Y", where);
  if (for_fit && optimizer == nullptr) kelto::ErrorMsg("Net is not build", where);
  const struct {
    size_t given;
    size_t layers;
    const char* message;
  } lists[] = {{in.size(), input_layers.size(), "input tensor list does not match with defined input layers"},
               {out.size(), output_layers.size(), "output tensor list does not match with defined output layers"}};
  for (const auto& list : lists) {
    // Two empty lists would match a net without inputs or outputs, so a count above 0 is required
    // as well.
    if (list.given == list.layers && list.given > 0) continue;
    kelto::ErrorMsg(list.message, where);
  }
  const int64_t n = in[0]->shape[0];
  for (const Tensor* x : in)
    if (x->shape[0] != n) kelto::ErrorMsg("different number of samples in input tensor", where);
  for (const Tensor* y : out)
    if (y->shape[0] != n) kelto::ErrorMsg("different number of samples in output tensor", where);
  if (snets.empty() || snets[0]->input_layers.empty() || snets[0]->output_layers.empty() ||
      snets[0]->input_layers[0]->input == nullptr || snets[0]->output_layers[0]->output == nullptr)
    kelto::ErrorMsg("Net is not build", where);
  // The expected extents come from the first sub-network, and only the first input and the first
  // output are compared with them.
  const std::vector<int64_t>& e = snets[0]->input_layers[0]->input->shape;
  const std::vector<int64_t>& f = snets[0]->output_layers[0]->output->shape;
  const std::string input_message = "different shape of input. expect  " + expected_shape(e);
  const std::string output_message = "different shape of output. expect  " + expected_shape(f);
  // Lengths are compared first because same_sample_shape assumes them equal.
  if (in[0]->shape.size() != e.size()) kelto::ErrorMsg(input_message, where);
  if (out[0]->shape.size() != f.size()) kelto::ErrorMsg(output_message, where);
  if (!same_sample_shape(in[0]->shape, e)) kelto::ErrorMsg(input_message, where);
  if (!same_sample_shape(out[0]->shape, f)) kelto::ErrorMsg(output_message, where);
  return static_cast<int>(n);
}

void Net::fit(std::vector<Tensor*> in, std::vector<Tensor*> out, int batch, int epochs) {
  const char* where = "Net.fit";
  const int n = check_samples(in, out, true, where);
  if (batch < 1) kelto::ErrorMsg("The batch size must be at least 1, got " + std::to_string(batch) + ".", where);
  resize(batch);
  std::vector<int> indices(static_cast<size_t>(batch_size));
  setmode(1);
  // Integer division leaves out an incomplete last batch: 100 samples in batches of 32 give 3
  // batches and 4 unused samples. With fewer samples than one batch the inner loop does not run.
  const int batches = n / batch_size;
  std::printf("%d epochs of %d batches of size %d\n", epochs, batches, batch_size);
  // Seeds the standard library's rand, which ProduceRandomIndex uses, so the sample order follows
  // the clock and not the global random seed.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  for (int e = 1; e <= epochs; ++e) {
    const auto start = std::chrono::system_clock::now();
    std::printf("Epoch %d\n", e);
    // Reset per epoch, so the printed loss is the mean over the current epoch.
    reset_loss();
    // The smart pointer releases the array with delete[] even when a batch raises an error.
    std::unique_ptr<int[]> permutation(ProduceRandomIndex(n));
    for (int b = 0; b < batches; ++b) {
      // Takes the b-th slice of the permutation: with a batch size of 32, b = 2 reads entries 64
      // to 95.
      for (int k = 0; k < batch_size; ++k) indices[static_cast<size_t>(k)] = permutation[b * batch_size + k];
      batch_count += 1;
      train_batch(in, out, indices, 0);
      print_loss(b + 1, batches);
      // Shows the mean time per batch so far. The carriage return makes the next progress line
      // overwrite this one.
      std::printf("%1.4f secs/batch\r", seconds_since(start) / (b + 1));
      std::fflush(stdout);
    }
    std::printf("\n%1.4f secs/epoch\n", seconds_since(start));
  }
  std::fflush(stdout);
}

void Net::evaluate(std::vector<Tensor*> in, std::vector<Tensor*> out, int bs) {
  const char* where = "Net.evaluate";
  const int n = check_samples(in, out, false, where);
  if (bs != -1 && bs < 1)
    kelto::ErrorMsg("The batch size must be at least 1 (or -1), got " + std::to_string(bs) + ".", where);
  // -1 keeps the size of an earlier resize and falls back to 10 if there was none.
  if (bs != -1) {
    resize(bs);
  } else if (!resized) {
    resize(10);
  }
  // Tested again because the -1 path can keep a size that was not checked above, and the size is
  // used as a divisor below.
  if (batch_size < 1)
    kelto::ErrorMsg("The batch size must be at least 1, got " + std::to_string(batch_size) + ".", where);
  std::printf("Evaluate with batch size %d\n", batch_size);
  std::vector<int> indices(static_cast<size_t>(batch_size));
  setmode(0);
  reset_loss();
  const int batches = n / batch_size;
  for (int b = 0; b < batches; ++b) {
    // Samples are taken in order, without shuffling. For 25 samples and a size of 10, the batches
    // cover 0 to 19 and the last 5 are left out.
    for (int k = 0; k < batch_size; ++k) indices[static_cast<size_t>(k)] = b * batch_size + k;
    train_batch(in, out, indices, 1);
    print_loss(b + 1, batches);
    std::printf("\r");
    std::fflush(stdout);
  }
  std::printf("\n");
}
