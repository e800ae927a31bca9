#pragma once
// Bounded little-endian loads from a byte buffer. Every load is checked against
// the buffer in the overflow-safe form; a byte that lies beyond the buffer reads
// as zero, so a damaged offset on disk can never read outside it.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace kelvara::platform {

// The byte at pos, or 0 when pos lies beyond the buffer.
[[nodiscard]] inline std::uint8_t LoadU8(std::span<const std::uint8_t> bytes, std::uint64_t pos) {
  return pos < bytes.size() ? bytes[static_cast<std::size_t>(pos)] : std::uint8_t{0};
}

// width (1 to 8) bytes at pos as an unsigned little-endian number; bytes beyond
// the buffer count as zero.
[[nodiscard]] inline std::uint64_t LoadLE(std::span<const std::uint8_t> bytes, std::uint64_t pos,
                                          unsigned width) {
  std::uint64_t value = 0;
  if (pos < bytes.size() && width <= bytes.size() - pos) {
    const std::uint8_t* first = bytes.data() + pos;
    for (unsigned i = width; i > 0; --i) {
      value = (value << 8) | first[i - 1];
    }
    return value;
  }
  for (unsigned i = width; i > 0; --i) {
    value = (value << 8) | LoadU8(bytes, pos + i - 1);
  }
  return value;
}

// A whole number of type T at pos, little-endian; bytes beyond the buffer
// count as zero. Inside the buffer it is one plain load on a little-endian
// machine: the scan reads every attribute header of every record this way.
template <typename T>
[[nodiscard]] inline T LoadFixedLE(std::span<const std::uint8_t> bytes, std::uint64_t pos) {
  if constexpr (std::endian::native == std::endian::little) {
    if (pos < bytes.size() && sizeof(T) <= bytes.size() - pos) {
      T value;
      std::memcpy(&value, bytes.data() + pos, sizeof(T));
      return value;
    }
  }
  return static_cast<T>(LoadLE(bytes, pos, sizeof(T)));
}

[[nodiscard]] inline std::uint16_t LoadU16(std::span<const std::uint8_t> bytes, std::uint64_t pos) {
  return LoadFixedLE<std::uint16_t>(bytes, pos);
}

[[nodiscard]] inline std::uint32_t LoadU32(std::span<const std::uint8_t> bytes, std::uint64_t pos) {
  return LoadFixedLE<std::uint32_t>(bytes, pos);
}

[[nodiscard]] inline std::uint64_t LoadU64(std::span<const std::uint8_t> bytes, std::uint64_t pos) {
  return LoadFixedLE<std::uint64_t>(bytes, pos);
}

// Eight bytes as a signed 64-bit number, the bit pattern kept.
[[nodiscard]] inline std::int64_t LoadI64(std::span<const std::uint8_t> bytes, std::uint64_t pos) {
  return static_cast<std::int64_t>(LoadU64(bytes, pos));
}

}  // namespace kelvara::platform
