#pragma once
// A loss or metric defined as a function over layers of a model: the
// function builds the loss layer over fresh input layers shaped like the
// model's, and the small graph lives in a net of its own.
#include <functional>
#include <string>
#include <vector>

class Layer;
class Net;

class NetLoss {
 public:
  NetLoss(const std::function<Layer*(std::vector<Layer*>)>& f, std::vector<Layer*> in, const std::string& name);
  NetLoss(const std::function<Layer*(Layer*)>& f, Layer* in, const std::string& name);
  ~NetLoss();
  NetLoss(const NetLoss&) = delete;
  NetLoss& operator=(const NetLoss&) = delete;

  float compute();

  std::string name;
  Net* graph = nullptr;
  std::vector<Layer*> inputs;
  std::vector<Layer*> graph_inputs;
  Layer* output = nullptr;

 private:
  void make_graph(const std::function<Layer*(std::vector<Layer*>)>& f, bool numbered);
  // After a failed construction: frees what no net took over.
  void release_partial();
};
