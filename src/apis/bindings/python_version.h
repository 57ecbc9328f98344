#pragma once
// Whether the running interpreter's version string matches the major.minor the
// module was built for: it must begin with `built` and not continue with a
// digit (so "3.1" does not accept "3.11").
#include <cstring>

namespace kelto {
namespace bindings {

inline bool python_version_compatible(const char* built, const char* running) {
  const size_t n = std::strlen(built);
  if (std::strncmp(running, built, n) != 0) return false;
  const char next = running[n];
  return !(next >= '0' && next <= '9');
}

}  // namespace bindings
}  // namespace kelto
