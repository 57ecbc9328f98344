// NumPy arrays in and out of Tensor: the array constructors (always a copy)
// and the buffer export (no copy, host tensors only).
#include <pybind11/complex.h>
#include <pybind11/numpy.h>

#include <complex>
#include <cstring>
#include <memory>

#include "apis/bindings/bindings.h"
#include "tensor/device_codes.h"
#include "tensor/dtypes.h"
#include "tensor/tensor_utils.h"
#include "utils/error.h"

namespace py = pybind11;

namespace kelto {
namespace bindings {
namespace {

constexpr int kArrayFlags = py::array::c_style | py::array::forcecast;

// The dtype code of a buffer format and item size.
int64_t dtype_of_format(const std::string& format, py::ssize_t itemsize) {
  if (format == "Zf") return kComplex64;
  if (format == "Zd") return kComplex128;
  if (format == "?") return kBool;
  if (format == "B") return kUint8;
  if (format == "b") return kInt8;
  if (format == "h") return kInt16;
  if ((format == "l" || format == "i") && itemsize == 4) return kInt32;
  if ((format == "l" || format == "q") && itemsize == 8) return kInt64;
  if (format == "f") return kFloat32;
  if (format == "d") return kFloat64;
  throw py::type_error("unsupported array element type '" + format + "'");
}

Tensor* tensor_init_from_dtype_array(const py::array& arr, int dev, int dtype) {
  py::buffer_info info = arr.request();
  std::vector<int64_t> shape(info.shape.begin(), info.shape.end());
  if (dtype != -1 && !valid_dtype(dtype)) ErrorMsg("Not valid data type.");
  // The option code keeps only four bits of the device slot, so an unchecked
  // code past them would alias another device (1015 the host, 1016 GPU 0).
  if (dev >= kFirstGpuCode) CheckDev(dev);
  const int64_t src_dtype = dtype_of_format(info.format, info.itemsize);
  const int64_t target_dtype = dtype == -1 ? src_dtype : dtype;

  // Elements are taken (and converted, when asked) on the host, then moved in
  // one block to the requested device.
  auto host = std::make_unique<Tensor>(shape, Tensor::option_code(target_dtype, 0));
  if (target_dtype == src_dtype) {
    const size_t bytes = static_cast<size_t>(host->Size()) * static_cast<size_t>(info.itemsize);
    if (bytes != 0) std::memcpy(host->getRawData(), info.ptr, bytes);
  } else {
    host->storage->Convert_and_copy_data(info.ptr, src_dtype);
  }
  if (dev < kFirstGpuCode) return host.release();
  auto on_gpu = std::make_unique<Tensor>(shape, Tensor::option_code(target_dtype, dev));
  kelto::copyTensor_with_dtypes(host.get(), on_gpu.get());
  return on_gpu.release();
}

// Arrays of element types the engine does not have (and plain sequences) are
// taken as the nearest type that holds every value, never narrowed silently.
Tensor* tensor_init_from_object(const py::object& obj, int dev, int dtype) {
  py::module_ np = py::module_::import("numpy");
  py::array arr = np.attr("ascontiguousarray")(obj);
  const std::string kind(1, arr.dtype().kind());
  const py::ssize_t itemsize = arr.dtype().itemsize();
  if (kind == "f" && itemsize == 2) {
    arr = np.attr("ascontiguousarray")(arr, "float32");
  } else if (kind == "u" && itemsize == 2) {
    arr = np.attr("ascontiguousarray")(arr, "int32");
  } else if (kind == "u" && itemsize == 4) {
    arr = np.attr("ascontiguousarray")(arr, "int64");
  }
  return tensor_init_from_dtype_array(arr, dev, dtype);
}

template <typename T>
void def_array_constructor(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  cls.def(py::init([](py::array_t<T, kArrayFlags> arr, int dev, int dtype) {
            return tensor_init_from_dtype_array(arr, dev, dtype);
          }),
          py::arg("arr"), py::arg("dev") = 0, py::arg("dtype") = -1);
}

// What an exported view owns: its shape and format, and a reference to the
// storage, so the elements outlive the tensor object while the view exists.
struct ExportedBuffer {
  std::shared_ptr<tensorT::Tensor_Dtype> storage;
  std::vector<py::ssize_t> shape;
  std::vector<py::ssize_t> strides;
  std::string format;
};

// Formats and item sizes of the ten element types, by dtype code.
const char* const kExportFormats[] = {"?", "B", "b", "h", "i", "q", "f", "d", "Zf", "Zd"};

// The buffer handler of Tensor. It must not let a native exception escape into
// the interpreter, so refusals become ordinary Python exceptions here.
extern "C" int tensor_getbuffer(PyObject* obj, Py_buffer* view, int flags) {
  view->obj = nullptr;
  try {
    Tensor* t = py::cast<Tensor*>(py::handle(obj));
    if (!t->isCPU()) throw py::value_error("tensor --> numpy device not supported, toCPU() first.");
    int64_t itemsize;
    const char* format;
    void* data;
    if (t->typed_storage) {
      if (!valid_dtype(t->dtype)) ErrorMsg("Not valid dtype for convert to numpy.array.");
      itemsize = static_cast<int64_t>(dtype_size(t->dtype));
      format = kExportFormats[t->dtype];
      data = t->getRawData();
    } else {
      // A default handle has neither element storage nor a float buffer.
      if (t->float_data == nullptr) t->getRawData();
      itemsize = 4;
      format = "f";
      data = t->float_data;
    }
    std::unique_ptr<ExportedBuffer> exported(new ExportedBuffer());
    exported->format = format;
    exported->storage = t->storage;
    if (exported->storage) exported->storage->add_exported_view();
    exported->shape.assign(t->shape.begin(), t->shape.end());
    exported->strides.assign(t->shape.size(), 0);
    py::ssize_t stride = itemsize;
    for (size_t i = t->shape.size(); i-- > 0;) {
      exported->strides[i] = stride;
      stride *= exported->shape[i];
    }
    view->buf = data;
    view->itemsize = itemsize;
    view->len = (t->typed_storage || t->float_data) ? stride : 0;
    view->readonly = 0;
    view->ndim = static_cast<int>(t->shape.size());
    view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>(exported->format.c_str()) : nullptr;
    view->shape = exported->shape.data();
    view->strides = exported->strides.data();
    view->suboffsets = nullptr;
    view->internal = exported.release();
    view->obj = obj;
    Py_INCREF(obj);
    return 0;
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (const std::invalid_argument& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return -1;
}

extern "C" void tensor_releasebuffer(PyObject*, Py_buffer* view) {
  auto* exported = static_cast<ExportedBuffer*>(view->internal);
  try {
    if (exported->storage) exported->storage->release_exported_view();
  } catch (...) {
    // A retired GPU buffer that cannot be returned stays with its pool.
  }
  delete exported;
}

}  // namespace

void tensor_addons(py::class_<Tensor, std::shared_ptr<Tensor>>& cls) {
  def_array_constructor<int8_t>(cls);
  def_array_constructor<bool>(cls);
  def_array_constructor<uint8_t>(cls);
  def_array_constructor<int8_t>(cls);
  def_array_constructor<int16_t>(cls);
  def_array_constructor<int32_t>(cls);
  def_array_constructor<int64_t>(cls);
  def_array_constructor<float>(cls);
  def_array_constructor<double>(cls);
  def_array_constructor<std::complex<float>>(cls);
  def_array_constructor<std::complex<double>>(cls);
  // Tried in the exact-match pass after every typed form, so it sees only the
  // arguments none of them takes unconverted.
  cls.def(py::init([](py::object obj, int dev, int dtype) { return tensor_init_from_object(obj, dev, dtype); }),
          py::arg("arr"), py::arg("dev") = 0, py::arg("dtype") = -1);

  // NumPy swallows a refused buffer export and falls back to a 0-d object
  // array; it then asks __array__, which raises the refusal itself.
  cls.def(
      "__array__",
      [](py::object self, py::object dtype, py::object) {
        const Tensor& t = self.cast<const Tensor&>();
        if (!t.isCPU()) throw py::value_error("tensor --> numpy device not supported, toCPU() first.");
        py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(self.ptr()));
        if (!view) throw py::error_already_set();
        return py::module_::import("numpy").attr("asarray")(view, dtype);
      },
      "A NumPy array over a host tensor's elements, without a copy (unless `dtype` converts):\n"
      "a write into it changes the tensor. Such a write bypasses the count of in-place writes,\n"
      "so the autograd graph cannot notice it; write with the tensor's own methods instead.",
      py::arg("dtype") = py::none(), py::arg("copy") = py::none());

  // A fresh host array of the values in the tensor's own shape and dtype; a GPU
  // tensor is copied to the host first.
  cls.def("getdata", [](py::object self) {
    const Tensor& t = self.cast<const Tensor&>();
    py::object host = t.isCPU() ? self : self.attr("CPU")();
    return py::module_::import("numpy").attr("array")(host, py::arg("copy") = true);
  });

  auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
  type->tp_as_buffer->bf_getbuffer = tensor_getbuffer;
  type->tp_as_buffer->bf_releasebuffer = tensor_releasebuffer;
}

}  // namespace bindings
}  // namespace kelto
