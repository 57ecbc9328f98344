#pragma once
// Device-context tags that select the host or GPU instance of a functor
// template; the GPU sibling holding a launch's stream lives with the GPU code.

namespace kelto {
namespace device {

class DeviceContext {
 public:
  virtual ~DeviceContext() = default;
  virtual void Wait() const {}
};

class CPUDeviceContext : public DeviceContext {};

}  // namespace device
}  // namespace kelto
