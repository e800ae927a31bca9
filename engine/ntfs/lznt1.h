#pragma once
// LZNT1, the compression NTFS uses for compressed files. A compression unit
// (16 clusters of the file) that NTFS stored compressed is a series of chunks,
// each standing for 4096 bytes of the file:
//   - a 16-bit little-endian header: bits 0-11 the body's size minus 1, bit 15
//     set when the body is compressed (bits 12-14 hold a signature, not
//     checked); a header of 0 ends the unit;
//   - an uncompressed body: the bytes as they are;
//   - a compressed body: groups of one flag byte and up to eight tokens, the
//     flag's bits taken from the lowest: 0 a literal byte, 1 a 16-bit
//     back-reference. Its high bits are the distance back minus 1, its low
//     bits the length minus 3; the split moves as the chunk's output grows,
//     from 4 distance bits (12 length bits) while at most 16 bytes are out,
//     one more distance bit each time the output passes the next power of two.

#include <cstdint>
#include <span>

namespace kelvara::engine {

// The bytes of the file one chunk stands for.
constexpr std::size_t kLznt1ChunkBytes = 4096;

// Decompresses in into out, chunk k at out[4096 k]; bytes of out that no chunk
// writes are left as they are (callers pass out zeroed: a short last chunk
// means the rest of the unit is zeros). False when the data is damaged: a
// chunk reaching past in, a back-reference before its chunk's start, or
// output beyond its chunk or beyond out. Reads and writes stay inside in and
// out whatever the bytes.
[[nodiscard]] bool DecompressLznt1(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

}  // namespace kelvara::engine
