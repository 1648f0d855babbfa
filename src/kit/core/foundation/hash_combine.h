// Combining the hashes of a value's fields, for the kit's hashable value types.
#pragma once

#include <cstddef>
#include <functional>

namespace quorvin {

template <class... T>
size_t hashAll(const T&... values) {
  size_t seed = 0;
  ((seed ^= std::hash<T>{}(values) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)), ...);
  return seed;
}

}  // namespace quorvin
