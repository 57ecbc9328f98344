// The model graph: construction from input and output layers, the walks and
// topological orders, ownership and destruction, summary and log files.
#include "net/net.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "layers/layer.h"
#include "losses/loss.h"
#include "memory/random.h"
#include "net/compserv.h"
#include "net/net_support.h"
#include "optimizers/optim.h"
#include "tensor/tensor.h"
#include "utils/error.h"
#include "utils/print_vector.h"

namespace kelto::net {

bool contains(const std::vector<Layer*>& v, const Layer* l) { return std::find(v.begin(), v.end(), l) != v.end(); }

// Gives up one reference and deletes the layer when it was the last, so a layer held by several
// nets outlives the first of them. The slot is nulled, which makes a second drop of the same slot
// do nothing.
void drop_reference(Layer*& l) {
  if (l == nullptr) return;
  if (l->decrease_and_get_reference_counter() == 0) delete l;
  l = nullptr;
}

}  // namespace kelto::net

using kelto::net::contains;
using kelto::net::drop_reference;

namespace {

const std::string kDashes(79, '-');

// "(" + the shape without its batch axis + ")".
std::string shape_text(const Tensor* t) {
  if (t == nullptr) return "()";
  std::vector<int64_t> shape = t->shape;
  // Works on a copy, so the tensor keeps its shape. {8, 3, 32} loses the 8, while a single axis
  // such as {8} is printed whole.
  if (shape.size() >= 2) shape.erase(shape.begin());
  return "(" + kelto::printVector(shape) + ")";
}

int32_t param_count(const Layer* l) {
  int64_t total = 0;
  for (const Tensor* p : l->params)
    if (p != nullptr) total += p->numel;
  return static_cast<int32_t>(total);
}

// The in-counts of Kahn's algorithm: entries of `links` of each layer that are
// in `layers` (every entry counts).
std::vector<int> link_counts(const std::vector<Layer*>& layers, std::vector<Layer*> Layer::*links) {
  // A layer that lists the same neighbour twice counts 2. topological_order takes one off per
  // entry of the opposite links, so both directions must hold the same number of entries.
  std::vector<int> counts(layers.size(), 0);
  for (size_t j = 0; j < layers.size(); ++j)
    for (Layer* other : layers[j]->*links)
      if (contains(layers, other)) ++counts[j];
  return counts;
}

// Kahn's algorithm with the lowest free position taken first; `follow` are
// the links whose layers lose one count when a layer is taken.
void topological_order(const std::vector<Layer*>& layers, std::vector<Layer*> Layer::*incoming,
                       std::vector<Layer*> Layer::*follow, int32_t Layer::*follow_count,
                       std::vector<Layer*>& order, const char* message, const char* where) {
  if (layers.empty()) return;
  // For layers stored as D, B, A, C with links A to B, A to C, B to D and C to D, the parent
  // counts are 2, 1, 0, 1. A goes first and frees B and C, B is taken next as the lower position,
  // then C, which frees D.
  std::vector<int> counts = link_counts(layers, incoming);
  std::vector<bool> taken(layers.size(), false);
  for (size_t step = 0; step < layers.size(); ++step) {
    size_t k = 0;
    while (k < layers.size() && (taken[k] || counts[k] != 0)) ++k;
    // Layers remain but none has a count of 0, so they wait on each other: this is how a cycle
    // shows.
    if (k == layers.size()) kelto::ErrorMsg(message, where);
    taken[k] = true;
    Layer* l = layers[k];
    // Appends without clearing, so a caller that wants a fresh order must pass an empty vector.
    order.push_back(l);
    const std::vector<Layer*>& next = l->*follow;
    // Limits the stored link count to 0 through the list's real length, so the loop cannot read
    // past it.
    const size_t n = std::min(next.size(), static_cast<size_t>(std::max(l->*follow_count, 0)));
    for (size_t c = 0; c < n; ++c)
      for (size_t j = 0; j < layers.size(); ++j)
        if (layers[j] == next[c]) --counts[j];
  }
}

}  // namespace

Net::Net() = default;

Net::Net(const std::vector<Layer*>& in, const std::vector<Layer*>& out) {
  try {
    link_graph(in, out);
  } catch (...) {
    // The net took no reference yet: the layers stay their caller's.
    for (Layer* l : walked)
      if (l->net == this) l->net = nullptr;
    // walk_back can reach layers that walk did not, such as the parents of a merging layer outside
    // the input list, so both lists are undone.
    for (Layer* l : walked_back)
      if (l->net == this) l->net = nullptr;
    throw;
  }
}

void Net::link_graph(const std::vector<Layer*>& in, const std::vector<Layer*>& out) {
  for (const auto* list : {&in, &out})
    for (const Layer* l : *list)
      if (l == nullptr) kelto::ErrorMsg("A net needs its input and output layers, got a null layer.", "Net.Net");
  input_layers = in;
  output_layers = out;
  for (Layer* l : input_layers) walk(l, output_layers);
  for (Layer* l : output_layers) walk_back(l);
  layers = walked;
  // Adds the layers reached only backwards from the outputs, which the computation still depends
  // on.
  for (Layer* l : walked_back)
    if (!contains(layers, l)) layers.push_back(l);
  // Output k owns two slots of batch_results: its loss at 2k and its metric at 2k + 1.
  for (size_t k = 0; k < output_layers.size(); ++k) {
    loss_totals.push_back(0.0f);
    metric_totals.push_back(0.0f);
    batch_results.push_back(0.0f);
    batch_results.push_back(0.0f);
  }
  build_randn_table();
  fts();
  layers.clear();
  // References are taken last, after the null check and the cycle check, so a failed build has
  // none to give back. layers ends up in topological order, and forward_order served only as
  // scratch space.
  for (Layer* l : forward_order) {
    layers.push_back(l);
    l->increase_reference_counter();
  }
  forward_order.clear();
}

Net::~Net() {
  for (NetLog* log : {&train_log, &test_log}) {
    if (log->open) std::fclose(log->file);
    log->file = nullptr;
    log->open = false;
  }
  loss_totals.clear();
  metric_totals.clear();
  batch_results.clear();
  input_layers.clear();
  output_layers.clear();
  for (size_t i = 0; i < static_cast<size_t>(kMaxSubNets); ++i) clear_staging(i);
  // Runs before the layers and losses go: it clears the copies lists of the main layers, and the
  // sub-networks point at the same loss objects.
  release_snets();
  if (optimizer != nullptr && owns_optimizer) delete optimizer;
  optimizer = nullptr;
  for (Loss* l : losses) delete l;
  losses.clear();
  // On the host the net is its own sub-network: its layers hold one
  // reference for it, dropped once.
  for (Layer*& l : layers) drop_reference(l);
  if (owns_compserv) delete compserv;
  compserv = nullptr;
}

void Net::release_snets() {
  for (Net* snet : snets) {
    if (snet == this) continue;
    if (snet->optimizer != nullptr && snet->owns_optimizer) delete snet->optimizer;
    // Deleting the sub-network runs ~Net on it, which would free the optimizer again if the
    // pointer stayed set. The layer slots below are nulled by drop_reference for the same reason.
    snet->optimizer = nullptr;
    for (Layer*& l : snet->layers) drop_reference(l);
    // The losses are the main net's own objects.
    snet->losses.clear();
    delete snet;
  }
  snets.clear();
  // The clones these lists name may just have been deleted, so the entries must not stay.
  for (Layer* l : layers)
    if (l != nullptr) l->copies.clear();
}

void Net::clear_staging(size_t i) {
  for (auto* staging : {&input_staging[i], &target_staging[i]}) {
    for (Tensor* t : *staging) delete t;
    staging->clear();
  }
}

void Net::walk(Layer* l, const std::vector<Layer*>& out) {
  // Recording a layer before its children are visited handles shared children once and also ends
  // the recursion on a loop, which fts then reports.
  if (contains(walked, l)) return;
  walked.push_back(l);
  l->net = this;
  // An output layer is recorded but its children are not followed, so layers behind it stay out of
  // the net unless another path reaches them.
  if (contains(out, l)) return;
  for (Layer* child : l->children)
    if (child != nullptr) walk(child, out);
}

// Follows parents to the very start of the graph. Input layers do not stop it, unlike the outputs
// in walk.
void Net::walk_back(Layer* l) {
  if (contains(walked_back, l)) return;
  walked_back.push_back(l);
  l->net = this;
  for (Layer* parent : l->parents)
    if (parent != nullptr) walk_back(parent);
}

void Net::fts() {
  topological_order(layers, &Layer::parents, &Layer::children, &Layer::child_count, forward_order,
                    "error recurrent net", "Net.fts");
}

// The same algorithm with the links reversed: layers without children inside the net come first,
// and a layer follows once its children are taken.
void Net::bts() {
  topological_order(layers, &Layer::children, &Layer::parents, &Layer::parent_count, backward_order,
                    "error recurrent net in", "Net.bts");
}

int Net::inNet(Layer* l) { return contains(layers, l) ? 1 : 0; }
int Net::inNetForward(Layer* l) { return contains(walked, l) ? 1 : 0; }
int Net::inNetBackward(Layer* l) { return contains(walked_back, l) ? 1 : 0; }

int isIn(Layer* l, std::vector<Layer*> v, int& i) {
  for (size_t k = 0; k < v.size(); ++k) {
    if (v[k] == l) {
      i = static_cast<int>(k);
      return 1;
    }
  }
  return 0;
}

int isInorig(Layer* l, std::vector<Layer*> v, int& i) {
  for (size_t k = 0; k < v.size(); ++k) {
    if (v[k] != nullptr && v[k]->source_layer == l) {
      i = static_cast<int>(k);
      return 1;
    }
  }
  return 0;
}

std::string Net::summary() {
  std::ostringstream ss;
  ss << kDashes << "\n" << name << "\n" << kDashes << "\n";
  size_t width = 0;
  // Rows and total come from forward_order, which construction leaves empty. Until fts has filled
  // it again, the text holds only the headings and a total of 0.
  for (const Layer* l : forward_order) width = std::max(width, l->name.size());
  int64_t total = 0;
  for (const Layer* l : forward_order) {
    const int32_t count = param_count(l);
    total += count;
    // A width applies to the next item only, so each column sets its own, while std::left stays in
    // force.
    ss << std::left << std::setw(static_cast<int>(width)) << l->name << "|  " << std::setw(20)
       << shape_text(l->input) << std::setw(5) << "=>" << std::setw(20) << shape_text(l->output) << std::setw(10)
       << count << "\n";
  }
  ss << kDashes << "\n" << "Params: " << total << "\n";
  return ss.str();
}

void Net::setlogfile(const std::string& fname) {
  const struct {
    NetLog* log;
    const char* suffix;
    const char* message;
  } files[] = {{&train_log, "_tr.log", "error creating tr log file"},
               {&test_log, "_ts.log", "error creating ts log file"}};
  for (const auto& f : files) {
    // A second call replaces the logs instead of leaking the old handles.
    if (f.log->open) std::fclose(f.log->file);
    // Cleared before the file is opened: if that fails and the error leaves here, the destructor
    // sees a closed log and does not close the old handle twice.
    f.log->open = false;
    f.log->file = std::fopen((fname + f.suffix).c_str(), "wt");
    if (f.log->file == nullptr) kelto::ErrorMsg(f.message, "Net.setlogfile");
    f.log->open = true;
  }
}

void Net::reset_accumulated_gradients() {
  for (Layer* l : layers) l->reset_accumulated_gradients();
}

void Net::apply_accumulated_gradients() {
  for (Layer* l : layers) l->apply_accumulated_gradients();
}

// Sub-networks are made with this call; the graph is not drawn.
void Net::plot(const std::string&, const std::string&) {}
