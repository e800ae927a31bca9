#pragma once
// The bytes a carver reads: a volume (or, in a test, memory) as a source of
// byte ranges, and one candidate file's bytes from its first byte on, which
// an end finder reads at any offset below the candidate's bound.

#include <cstdint>
#include <span>
#include <vector>

namespace kelvara::engine::carving {

// Read-only bytes of a volume.
class CarveSource {
 public:
  CarveSource() = default;
  CarveSource(const CarveSource&) = delete;
  CarveSource& operator=(const CarveSource&) = delete;
  virtual ~CarveSource() = default;
  // The bytes the source holds.
  [[nodiscard]] virtual std::int64_t Size() const = 0;
  // Reads out.size() bytes from offset (a multiple of 512, and so is the
  // size unless the read ends at Size()); false when they cannot be read.
  [[nodiscard]] virtual bool Read(std::int64_t offset, std::span<std::uint8_t> out) = 0;
};

// Memory as a source (tests, and whole files given to the end finders).
class MemorySource final : public CarveSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  [[nodiscard]] std::int64_t Size() const override {
    return static_cast<std::int64_t>(bytes_.size());
  }
  [[nodiscard]] bool Read(std::int64_t offset, std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// The bytes a candidate file may take: those of the source from start on,
// below bound (the end of the clusters no file claims, or the type's most).
// Reads through a cache of one aligned block, and first from the carver's
// current window when that holds the bytes.
class CandidateBytes {
 public:
  // Bytes the cache reads at once.
  static constexpr std::int64_t kBlockBytes = std::int64_t{1} << 20;

  CandidateBytes(CarveSource& source, std::int64_t start, std::int64_t bound,
                 std::span<const std::uint8_t> window = {}, std::int64_t window_offset = 0);
  // Bytes from the candidate's start to its bound.
  [[nodiscard]] std::int64_t Bound() const { return bound_; }
  // Copies out.size() bytes from offset (of the candidate); false when they
  // lie past the bound or cannot be read.
  [[nodiscard]] bool Read(std::int64_t offset, std::span<std::uint8_t> out);
  // The bytes from offset up to at most max_bytes, without a copy where the
  // cache holds them: valid until the next call. Empty past the bound or
  // when they cannot be read.
  [[nodiscard]] std::span<const std::uint8_t> Peek(std::int64_t offset, std::int64_t max_bytes);
  // Little- and big-endian fields; nothing past the bound.
  [[nodiscard]] bool U8(std::int64_t offset, std::uint32_t& value);
  [[nodiscard]] bool U16LE(std::int64_t offset, std::uint32_t& value);
  [[nodiscard]] bool U32LE(std::int64_t offset, std::uint32_t& value);
  [[nodiscard]] bool U16BE(std::int64_t offset, std::uint32_t& value);
  [[nodiscard]] bool U32BE(std::int64_t offset, std::uint32_t& value);
  [[nodiscard]] bool U64LE(std::int64_t offset, std::uint64_t& value);
  [[nodiscard]] bool U64BE(std::int64_t offset, std::uint64_t& value);
  // The first offset from `from` (below `to` and the bound) at which needle
  // starts; -1 when none.
  [[nodiscard]] std::int64_t Find(std::span<const std::uint8_t> needle, std::int64_t from,
                                  std::int64_t to);

 private:
  bool Fill(std::int64_t absolute);

  CarveSource& source_;
  std::int64_t start_ = 0;
  std::int64_t bound_ = 0;
  std::span<const std::uint8_t> window_;
  std::int64_t window_offset_ = 0;
  std::vector<std::uint8_t> block_;
  std::int64_t block_offset_ = -1;  // absolute offset of block_; -1: empty
  std::int64_t block_bytes_ = 0;    // bytes of block_ read
};

}  // namespace kelvara::engine::carving
