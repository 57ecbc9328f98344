// A loss defined over layers: fresh input layers shaped like the model's,
// the layer the caller's function builds over them, and a net holding both.
#include "net/netloss.h"

#include <iostream>
#include <memory>

#include "layers/core/layer_core.h"
#include "layers/layer.h"
#include "net/net.h"
#include "net/net_support.h"
#include "tensor/tensor.h"
#include "utils/error.h"

namespace {

// Every layer linked to the roots that no net holds a reference on.
void collect_unowned(Layer* l, std::vector<Layer*>& found) {
  if (l == nullptr || l->reference_counter != 0 || kelto::net::contains(found, l)) return;
  found.push_back(l);
  for (Layer* c : l->children) collect_unowned(c, found);
  for (Layer* p : l->parents) collect_unowned(p, found);
}

}  // namespace

NetLoss::NetLoss(const std::function<Layer*(std::vector<Layer*>)>& f, std::vector<Layer*> in,
                 const std::string& name_in)
    : name(name_in), inputs(std::move(in)) {
  make_graph(f, true);
}

NetLoss::NetLoss(const std::function<Layer*(Layer*)>& f, Layer* in, const std::string& name_in)
    : name(name_in), inputs{in} {
  make_graph([&f](std::vector<Layer*> graph_in) { return f(graph_in[0]); }, false);
}

NetLoss::~NetLoss() { delete graph; }

void NetLoss::make_graph(const std::function<Layer*(std::vector<Layer*>)>& f, bool numbered) {
  try {
    for (size_t j = 0; j < inputs.size(); ++j) {
      const Layer* model = inputs[j];
      if (model == nullptr || model->output == nullptr)
        kelto::ErrorMsg("A loss graph needs model layers with an output tensor.", "NetLoss");
      std::unique_ptr<Tensor> t(new Tensor(model->output->shape, 0));
      const std::string input_name = numbered ? "graph_input" + std::to_string(j) : "graph_input";
      graph_inputs.push_back(new LInput(t.get(), input_name, 0, 0));
      t.release();
    }
    output = f(graph_inputs);
    if (output == nullptr) kelto::ErrorMsg("The loss function of " + name + " returned no layer.", "NetLoss");
    graph = new Net(graph_inputs, {output});
    std::cout << "Loss graph:" << name << "\n" << graph->summary();
  } catch (...) {
    release_partial();
    throw;
  }
}

void NetLoss::release_partial() {
  if (graph != nullptr) {
    delete graph;
    graph = nullptr;
    return;
  }
  // No net took the layers: those this loss made, and those the function
  // linked to them, go here.
  std::vector<Layer*> unowned;
  for (Layer* l : graph_inputs) collect_unowned(l, unowned);
  collect_unowned(output, unowned);
  for (Layer* l : unowned) delete l;
  graph_inputs.clear();
  output = nullptr;
}

float NetLoss::compute() { return 1.0f; }
