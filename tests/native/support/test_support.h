#pragma once
// Helpers every native test file shares.
#include <functional>
#include <stdexcept>
#include <string>

namespace test_support {

// The text of the exception `f` raises, or "<no error>".
inline std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace test_support
