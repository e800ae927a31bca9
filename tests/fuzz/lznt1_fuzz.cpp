// Fuzz target: the LZNT1 decoder on any bytes, into a compression unit of
// 16 clusters of 4096 bytes; it must never read or write outside its buffers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/ntfs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kUnitBytes = 16 * 4096;
  std::vector<std::uint8_t> out(kUnitBytes);
  (void)kelvara::engine::DecompressLznt1(std::span<const std::uint8_t>(data, size), out);
  // A short output too: the chunks must stop at its end.
  std::vector<std::uint8_t> short_out(size % 5000);
  (void)kelvara::engine::DecompressLznt1(std::span<const std::uint8_t>(data, size), short_out);
  return 0;
}
