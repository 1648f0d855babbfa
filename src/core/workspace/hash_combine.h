// Combining the hashes of a record's fields.
#pragma once

#include <cstddef>
#include <functional>

namespace murvel {

inline void hashCombine(size_t& seed, size_t h) {
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class... T>
size_t hashAll(const T&... values) {
  size_t seed = 0;
  (hashCombine(seed, std::hash<T>{}(values)), ...);
  return seed;
}

}  // namespace murvel
