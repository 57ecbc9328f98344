#pragma once
// The native model API: free functions through which native code builds and
// drives a network. Pointers are borrowed; vector arguments are copied and
// forwarded to the network. Reached from native code only.
#include <string>
#include <vector>

class CompServ;
class Layer;
class Net;
class NetLoss;
class Optimizer;
class Tensor;

namespace kelto {

// ---- building and naming
Net* Model(std::vector<Layer*> in, std::vector<Layer*> out);
void setName(Net* net, const std::string& name);
Layer* getLayer(Net* net, const std::string& name);
void removeLayer(Net* net, const std::string& name);
void initializeLayer(Net* net, const std::string& name);
void setTrainable(Net* net, const std::string& name, bool trainable);
std::vector<std::vector<Tensor*>> get_parameters(Net* net, bool deepcopy);
void set_parameters(Net* net, const std::vector<std::vector<Tensor*>>& params);
void build(Net* net, Optimizer* o, const std::vector<std::string>& lo, const std::vector<std::string>& me,
           CompServ* cs, bool init_weights);
void build(Net* net, Optimizer* o, CompServ* cs, bool init_weights);
Layer* detach(Layer* l);
std::vector<Layer*> detach(std::vector<Layer*> l);

// ---- placement; gpus is a per-GPU selection mask ({1} is GPU 0 alone)
void toGPU(Net* net);
void toGPU(Net* net, std::vector<int> g);
void toGPU(Net* net, std::vector<int> g, int lsb);
void toGPU(Net* net, const std::string& mem);
void toGPU(Net* net, std::vector<int> g, const std::string& mem);
void toGPU(Net* net, std::vector<int> g, int lsb, const std::string& mem);
void toCPU(Net* net, int t);

// ---- training, evaluation and inference
void fit(Net* net, const std::vector<Tensor*>& in, const std::vector<Tensor*>& out, int batch, int epochs);
void evaluate(Net* net, const std::vector<Tensor*>& in, const std::vector<Tensor*>& out, int bs);
std::vector<Tensor*> predict(Net* net, const std::vector<Tensor*>& in);
void train_batch(Net* net, std::vector<Tensor*> in, std::vector<Tensor*> out, std::vector<int> indices);
void eval_batch(Net* net, std::vector<Tensor*> in, std::vector<Tensor*> out, std::vector<int> indices);
void train_batch(Net* net, std::vector<Tensor*> in, std::vector<Tensor*> out);
void eval_batch(Net* net, std::vector<Tensor*> in, std::vector<Tensor*> out);
std::vector<int> random_indices(int batch_size, int num_samples);
void set_mode(Net* net, int mode);
void zeroGrads(Net* net);
std::vector<Layer*> forward(Net* net, std::vector<Layer*> in);
std::vector<Layer*> forward(Net* net, std::vector<Tensor*> in);
std::vector<Layer*> forward(Net* net, int b);
std::vector<Layer*> forward(Net* net);
std::vector<Layer*> getOut(Net* net);
void backward(Net* net, std::vector<Tensor*> target);
void backward(Net* net);
void update(Net* net);
void reset_loss(Net* net);
void print_loss(Net* net, int batch);
std::vector<float> get_losses(Net* net);
std::vector<float> get_metrics(Net* net);
void setlr(Net* net, std::vector<float> p);

// ---- loss graphs
void backward(NetLoss* l);
void optimize(NetLoss* l);
void optimize(std::vector<NetLoss*> l);
float compute_loss(NetLoss* l);
float compute_metric(NetLoss* l);

// ---- layer-to-layer copies around the per-device hooks
void copyOutput(Layer* from, Layer* to);
void copyDelta(Layer* from, Layer* to);
void copyGradient(Layer* from, Layer* to, int index);
// index -1 copies every parameter, in order.
void copyParam(Layer* from, Layer* to, int index);
void distributeParams(Layer* l);

// ---- reporting and utilities
void summary(Net* net);
void plot(Net* net, const std::string& fname, const std::string& rankdir);
void setlogfile(Net* net, const std::string& fname);
void show_profile();
bool exist(const std::string& name);

}  // namespace kelto
