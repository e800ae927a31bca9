#pragma once
// Sums and products of numbers taken from a record (cluster counts, run
// starts, sizes, unit lengths). A damaged record can hold any value in those
// fields, so their arithmetic is checked: a result that does not fit is
// reported, never formed.

#include <concepts>
#include <optional>

namespace kelvara::engine {

// a + b, or nothing when it does not fit in T.
template <std::integral T>
[[nodiscard]] constexpr std::optional<T> CheckedAdd(T a, T b) {
  T sum{};
  if (__builtin_add_overflow(a, b, &sum)) {
    return std::nullopt;
  }
  return sum;
}

// A size field that must be a power of two (sectors, clusters, index blocks).
template <std::integral T>
[[nodiscard]] constexpr bool IsPowerOfTwo(T value) {
  return value > 0 && (value & (value - 1)) == 0;
}

// a x b, or nothing when it does not fit in T.
template <std::integral T>
[[nodiscard]] constexpr std::optional<T> CheckedMul(T a, T b) {
  T product{};
  if (__builtin_mul_overflow(a, b, &product)) {
    return std::nullopt;
  }
  return product;
}

}  // namespace kelvara::engine
