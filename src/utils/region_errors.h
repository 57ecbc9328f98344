#pragma once
// A throw may not leave an OpenMP region (the process ends in terminate), so
// work that can fail inside one runs through RegionErrors: the first exception
// any thread meets is kept, every thread skips the work left to it, and the
// thread that opened the region raises the kept exception once the region has
// ended. An allocation failure stays std::bad_alloc (MemoryError in Python),
// an engine error its runtime_error.
#include <atomic>
#include <exception>
#include <mutex>

namespace kelto {

class RegionErrors {
 public:
  // Runs body(), unless a thread of the region has failed already.
  template <typename Body>
  void run(const Body& body) noexcept {
    if (failed_.load(std::memory_order_relaxed)) return;
    try {
      body();
    } catch (...) {
      keep(std::current_exception());
    }
  }

  // Raises the kept exception, if any; called after the region.
  void rethrow() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  void keep(std::exception_ptr error) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!first_) first_ = error;
    failed_.store(true, std::memory_order_relaxed);
  }

  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  std::exception_ptr first_;
};

}  // namespace kelto
