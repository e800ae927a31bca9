#include "engine/ntfs/lznt1.h"

#include <algorithm>

namespace kelvara::engine {
namespace {

constexpr std::uint16_t kSizeMask = 0x0FFF;
constexpr std::uint16_t kCompressedFlag = 0x8000;
constexpr unsigned kMinimumMatch = 3;
constexpr unsigned kTokensPerFlag = 8;
// While the chunk's output is at most this long the distance has 4 bits.
constexpr std::size_t kFirstDistanceLimit = 16;

// Decompresses one chunk body into chunk; false when it is damaged.
bool DecompressChunk(std::span<const std::uint8_t> body, std::span<std::uint8_t> chunk) {
  std::size_t in = 0;
  std::size_t out = 0;
  while (in < body.size()) {
    const std::uint8_t flags = body[in++];
    for (unsigned bit = 0; bit < kTokensPerFlag && in < body.size(); ++bit) {
      if ((flags & (1u << bit)) == 0) {
        if (out >= chunk.size()) {
          return false;
        }
        chunk[out++] = body[in++];
        continue;
      }
      if (body.size() - in < 2) {
        return false;
      }
      const unsigned token = body[in] | (body[in + 1] << 8);
      in += 2;
      unsigned length_bits = 12;
      for (std::size_t limit = kFirstDistanceLimit; out > limit; limit <<= 1) {
        --length_bits;
      }
      const std::size_t distance = (token >> length_bits) + 1;
      const std::size_t length = (token & ((1u << length_bits) - 1)) + kMinimumMatch;
      if (distance > out || length > chunk.size() - out) {
        return false;
      }
      // Byte by byte: a match may overlap the bytes it produces.
      for (std::size_t i = 0; i < length; ++i, ++out) {
        chunk[out] = chunk[out - distance];
      }
    }
  }
  return true;
}

}  // namespace

bool DecompressLznt1(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  std::size_t at = 0;
  for (std::size_t chunk_at = 0; in.size() - at >= 2; chunk_at += kLznt1ChunkBytes) {
    const auto header = static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
    at += 2;
    if (header == 0) {
      return true;
    }
    const std::size_t body_size = (header & kSizeMask) + std::size_t{1};
    if (body_size > in.size() - at || chunk_at >= out.size()) {
      return false;
    }
    const std::span<const std::uint8_t> body = in.subspan(at, body_size);
    const std::span<std::uint8_t> chunk =
        out.subspan(chunk_at, std::min(kLznt1ChunkBytes, out.size() - chunk_at));
    at += body_size;
    if ((header & kCompressedFlag) == 0) {
      if (body.size() > chunk.size()) {
        return false;
      }
      std::copy(body.begin(), body.end(), chunk.begin());
    } else if (!DecompressChunk(body, chunk)) {
      return false;
    }
  }
  return true;
}

}  // namespace kelvara::engine
