/*
 * Gives bounded access to one candidate file's bytes, whichever buffer they come from. Peek is the
 * core: it turns a candidate offset into a source offset and answers from the caller's window if
 * it can, otherwise from a single cached block that Fill loads. Read joins as many Peek pieces as
 * a request needs, the integer readers go through Read, and Find searches piece by piece. All of
 * them share that one block, so loading another overwrites what an earlier span pointed at.
 */
#include "engine/carving/carve_bytes.h"

#include <algorithm>
#include <cstring>

namespace kelvara::engine::carving {

// Comparing count with size - offset avoids forming offset + count, which could overflow. With 100
// bytes, offset 90 and count 20 fail because only 10 are left; an empty read at offset 100
// succeeds.
bool MemorySource::Read(std::int64_t offset, std::span<std::uint8_t> out) {
  const auto size = static_cast<std::int64_t>(bytes_.size());
  const auto count = static_cast<std::int64_t>(out.size());
  if (offset < 0 || offset > size || count > size - offset) {
    return false;
  }
  std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

// The bound is cut to what the source holds after start, and to 0 when start lies past its end, so
// later checks need only compare with bound_.
CandidateBytes::CandidateBytes(CarveSource& source, std::int64_t start, std::int64_t bound,
                               std::span<const std::uint8_t> window, std::int64_t window_offset)
    : source_(source),
      start_(start),
      bound_(std::max<std::int64_t>(0, std::min(bound, source.Size() - start))),
      window_(window),
      window_offset_(window_offset) {}

bool CandidateBytes::Fill(std::int64_t absolute) {
  // Rounding down to a multiple of kBlockBytes keeps source reads on the alignment CarveSource
  // asks for: offset 1500000 loads the block at 1048576.
  const std::int64_t block = absolute / kBlockBytes * kBlockBytes;
  if (block == block_offset_) {
    return true;
  }
  // The source's last block may be shorter than kBlockBytes; block_bytes_ records how much of the
  // buffer is valid.
  const std::int64_t bytes = std::min(kBlockBytes, source_.Size() - block);
  if (bytes <= 0) {
    return false;
  }
  block_.resize(static_cast<std::size_t>(kBlockBytes));
  if (!source_.Read(block,
                    std::span<std::uint8_t>(block_.data(), static_cast<std::size_t>(bytes)))) {
    // A failed read may already have overwritten part of the buffer, so the old block must no
    // longer count as cached.
    block_offset_ = -1;
    return false;
  }
  block_offset_ = block;
  block_bytes_ = bytes;
  return true;
}

std::span<const std::uint8_t> CandidateBytes::Peek(std::int64_t offset, std::int64_t max_bytes) {
  if (offset < 0 || offset >= bound_ || max_bytes <= 0) {
    return {};
  }
  max_bytes = std::min(max_bytes, bound_ - offset);
  const std::int64_t absolute = start_ + offset;
  const auto window_bytes = static_cast<std::int64_t>(window_.size());
  // The result stops at the window's end even if more was asked for, so callers must expect a
  // short piece and ask again from where it ended.
  if (absolute >= window_offset_ && absolute < window_offset_ + window_bytes) {
    const std::int64_t at = absolute - window_offset_;
    return window_.subspan(static_cast<std::size_t>(at),
                           static_cast<std::size_t>(std::min(max_bytes, window_bytes - at)));
  }
  if (!Fill(absolute)) {
    return {};
  }
  const std::int64_t at = absolute - block_offset_;
  if (at >= block_bytes_) {
    return {};
  }
  return std::span<const std::uint8_t>(
      block_.data() + at, static_cast<std::size_t>(std::min(max_bytes, block_bytes_ - at)));
}

// Loops because a range may cross from the window into a block, or from one block to the next. On
// failure, out may already hold the first pieces.
bool CandidateBytes::Read(std::int64_t offset, std::span<std::uint8_t> out) {
  const auto count = static_cast<std::int64_t>(out.size());
  if (offset < 0 || offset > bound_ || count > bound_ - offset) {
    return false;
  }
  std::int64_t done = 0;
  while (done < count) {
    const std::span<const std::uint8_t> piece = Peek(offset + done, count - done);
    if (piece.empty()) {
      return false;
    }
    std::memcpy(out.data() + done, piece.data(), piece.size());
    done += static_cast<std::int64_t>(piece.size());
  }
  return true;
}

namespace {
// The array's length sets how many bytes are read. Going through Read lets a field straddle two
// blocks.
template <std::size_t N>
bool Field(CandidateBytes& bytes, std::int64_t offset, std::uint8_t (&out)[N]) {
  return bytes.Read(offset, std::span<std::uint8_t>(out, N));
}
}  // namespace

bool CandidateBytes::U8(std::int64_t offset, std::uint32_t& value) {
  std::uint8_t b[1];
  if (!Field(*this, offset, b)) {
    return false;
  }
  value = b[0];
  return true;
}
bool CandidateBytes::U16LE(std::int64_t offset, std::uint32_t& value) {
  std::uint8_t b[2];
  if (!Field(*this, offset, b)) {
    return false;
  }
  value = b[0] | (std::uint32_t{b[1]} << 8);
  return true;
}
bool CandidateBytes::U32LE(std::int64_t offset, std::uint32_t& value) {
  std::uint8_t b[4];
  if (!Field(*this, offset, b)) {
    return false;
  }
  value =
      b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
  return true;
}
bool CandidateBytes::U16BE(std::int64_t offset, std::uint32_t& value) {
  std::uint8_t b[2];
  if (!Field(*this, offset, b)) {
    return false;
  }
  value = (std::uint32_t{b[0]} << 8) | b[1];
  return true;
}
bool CandidateBytes::U32BE(std::int64_t offset, std::uint32_t& value) {
  std::uint8_t b[4];
  if (!Field(*this, offset, b)) {
    return false;
  }
  value =
      (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  return true;
}
// Built from two 32-bit halves, the low one first in the file; value is left unchanged unless both
// can be read.
bool CandidateBytes::U64LE(std::int64_t offset, std::uint64_t& value) {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  if (!U32LE(offset, low) || !U32LE(offset + 4, high)) {
    return false;
  }
  value = (std::uint64_t{high} << 32) | low;
  return true;
}
bool CandidateBytes::U64BE(std::int64_t offset, std::uint64_t& value) {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  if (!U32BE(offset, high) || !U32BE(offset + 4, low)) {
    return false;
  }
  value = (std::uint64_t{high} << 32) | low;
  return true;
}

// The whole needle must end by `to`, not just start before it. An empty needle or a negative start
// finds nothing.
std::int64_t CandidateBytes::Find(std::span<const std::uint8_t> needle, std::int64_t from,
                                  std::int64_t to) {
  const auto n = static_cast<std::int64_t>(needle.size());
  to = std::min(to, bound_);
  if (n == 0 || from < 0) {
    return -1;
  }
  std::vector<std::uint8_t> seam;
  std::int64_t at = from;
  while (at + n <= to) {
    const std::span<const std::uint8_t> piece = Peek(at, to - at);
    if (piece.empty()) {
      return -1;
    }
    const auto hit = std::search(piece.begin(), piece.end(), needle.begin(), needle.end());
    if (hit != piece.end()) {
      return at + (hit - piece.begin());
    }
    // A needle may straddle the piece's end: look at the seam.
    const std::int64_t next = at + static_cast<std::int64_t>(piece.size());
    // The seam takes n - 1 bytes from each side of the boundary, so it holds just the matches that
    // cross it. For a 4-byte needle and a piece ending at 100, it spans 97 to 103 and covers
    // starts at 97, 98 and 99.
    const std::int64_t seam_start = std::max(at, next - n + 1);
    const std::int64_t seam_end = std::min(to, next + n - 1);
    if (seam_end > next && seam_end - seam_start >= n) {
      seam.resize(static_cast<std::size_t>(seam_end - seam_start));
      if (Read(seam_start, seam)) {
        const auto s = std::search(seam.begin(), seam.end(), needle.begin(), needle.end());
        if (s != seam.end()) {
          return seam_start + (s - seam.begin());
        }
      }
    }
    at = next;
  }
  return -1;
}

}  // namespace kelvara::engine::carving
