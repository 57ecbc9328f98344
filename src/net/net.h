#pragma once
// The native model graph: a directed acyclic graph of layers between input
// and output layers, its topological orders, one sub-network per device, the
// losses, optimizer and computing service it owns, and the training loop.
// Reached from native code only (the model API).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CompServ;
class Layer;
class Loss;
class Optimizer;
class Tensor;

// The most sub-networks a net can hold: one staging slot per sub-network.
constexpr int kMaxSubNets = 1024;

// A log file and whether it is open.
struct NetLog {
  FILE* file = nullptr;
  bool open = false;
};

class Net {
 public:
  Net();
  // Builds the graph between the given layers; a failing step destroys the
  // partly built net before the error leaves.
  Net(const std::vector<Layer*>& in, const std::vector<Layer*>& out);
  ~Net();
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  // ---- graph (net.cpp)
  void walk(Layer* l, const std::vector<Layer*>& out);
  void walk_back(Layer* l);
  void fts();
  void bts();
  int inNet(Layer* l);
  int inNetForward(Layer* l);
  int inNetBackward(Layer* l);
  std::string summary();
  void setlogfile(const std::string& fname);
  void reset_accumulated_gradients();
  void apply_accumulated_gradients();
  void plot(const std::string& fname, const std::string& mode);

  // ---- build and device split (net_build.cpp)
  void build(Optimizer* opt, std::vector<Loss*> lo, CompServ* cs, bool initialize, bool do_optimizer_delete,
             bool do_compserv_delete);
  void make_graph(Optimizer* opt, std::vector<Loss*> lo, bool initialize);
  void set_compserv(CompServ* cs, bool do_compserv_delete);
  void split(int c, int todev);
  void resize(int b);
  void setTrainable(const std::string& name, bool value);
  void removeLayer(const std::string& name);
  void initializeLayer(const std::string& name);
  Layer* getLayer(const std::string& name);
  void enable_distributed();
  void toCPU(int threads);
  void toGPU(std::vector<int> gpus, int lsb, int mem);
  void do_initialize();
  void do_reset();
  void do_reset_grads();
  void do_forward();
  void do_backward();
  void do_delta();
  void do_compute_loss();
  void do_applygrads();
  void sync_weights();

  // ---- run-time steps and training loop (net_api.cpp, net_func.cpp)
  void run_snets(void* (*entry)(void*));
  void setmode(int m);
  void setlr(std::vector<float> p);
  void set_parameters(const std::vector<std::vector<Tensor*>>& params);
  std::vector<std::vector<Tensor*>> get_parameters(bool deepcopy);
  void reset();
  void reset_grads();
  void reset_loss();
  void forward();
  void forward(std::vector<Tensor*> in);
  void forward(std::vector<Layer*> in);
  void backward();
  void backward(std::vector<Tensor*> target);
  void delta();
  void update();
  void compute_loss();
  void print_loss(int b, int nb);
  std::vector<float> get_losses();
  std::vector<float> get_metrics();
  void train_batch(std::vector<Tensor*> X, std::vector<Tensor*> Y, std::vector<int> sind, int eval);
  std::vector<Tensor*> predict(std::vector<Tensor*> in);
  void fit(std::vector<Tensor*> in, std::vector<Tensor*> out, int batch, int epochs);
  void evaluate(std::vector<Tensor*> in, std::vector<Tensor*> out, int bs);

  std::string name = "model";
  int dev = 0;
  int batch_size = 1;
  int batch_count = 0;
  int sample_count = 0;
  int mode = 1;
  int mem_level = 0;
  bool preset_params = false;
  bool built = false;
  bool resized = false;
  std::vector<int> gpu_indices;
  CompServ* compserv = nullptr;
  bool owns_compserv = true;
  std::vector<Layer*> layers;
  std::vector<Layer*> walked;
  std::vector<Layer*> walked_back;
  std::vector<Layer*> input_layers;
  std::vector<Layer*> output_layers;
  std::vector<Layer*> forward_order;
  std::vector<Layer*> backward_order;
  std::vector<Layer*> source_layers;
  std::vector<Loss*> losses;
  std::vector<float> batch_results;
  std::vector<float> loss_totals;
  std::vector<float> metric_totals;
  NetLog train_log;
  NetLog test_log;
  Optimizer* optimizer = nullptr;
  bool owns_optimizer = true;
  std::vector<Net*> snets;
  std::vector<Tensor*> input_staging[kMaxSubNets];
  std::vector<Tensor*> target_staging[kMaxSubNets];

 private:
  void link_graph(const std::vector<Layer*>& in, const std::vector<Layer*>& out);
  // Appends a sub-network, refusing more than kMaxSubNets.
  void add_snet(Net* snet, const char* where);
  // Releases the per-device sub-networks (never the net itself) with their
  // layers and optimizers; the main layers forget their clones.
  void release_snets();
  // Binds a new owned service in place of the current one (toCPU, toGPU).
  void rebind(CompServ* cs);
  void clear_staging(size_t i);
  void fill_staging(size_t i);
  // The checks fit and evaluate share (fit also wants a built net and
  // prints mismatched list counts); returns the sample count.
  int check_samples(const std::vector<Tensor*>& in, const std::vector<Tensor*>& out, bool for_fit,
                    const char* where);
};

// 1 and the first position of l in v (through i), else 0 with i unchanged;
// isInorig matches the elements whose origin is l.
int isIn(Layer* l, std::vector<Layer*> v, int& i);
int isInorig(Layer* l, std::vector<Layer*> v, int& i);

// The per-device copy hooks, called around every touch of a layer's tensor
// ("output", "delta", "gradient", "param" with its position).
void collectTensor(Layer* l, const std::string& tensor, int p);
void distributeTensor(Layer* l, const std::string& tensor, int p);

// A random cyclic permutation of 0..n-1 from the standard library's rand;
// the caller owns the array.
int* ProduceRandomIndex(int n);

// Thread entries of run_snets: each reads the net from its slot.
void* reset_t(void* slot);
void* reset_grads_t(void* slot);
void* forward_t(void* slot);
void* compute_loss_t(void* slot);
void* delta_t(void* slot);
void* backward_t(void* slot);
void* update_t(void* slot);
void* train_batch_t(void* slot);
void* eval_batch_t(void* slot);
