#pragma once
// Many positioned reads of one descriptor in flight at once (io_uring). A
// device serves a queue of small reads far faster than the same reads issued
// one after another, and reads that the page cache already holds cost no
// system call each.

#include <cstdint>
#include <memory>
#include <span>

namespace kelvara::platform {

struct RingRead {
  std::uint64_t Offset = 0;  // byte offset in the descriptor's file
  std::uint8_t* Buffer = nullptr;
  std::uint32_t Length = 0;
  // What the system answered: the bytes read (possibly fewer than Length),
  // or a negative errno.
  std::int64_t Result = 0;
};

class ReadRing {
 public:
  // How many reads one submission may hold: enough to keep a device's queue
  // full, small enough that the ring's memory stays a few pages.
  static constexpr unsigned kEntries = 256;

  // A ring, or nullptr where the system has none (an old kernel, io_uring
  // turned off, a sandbox that forbids it): callers then read one by one.
  [[nodiscard]] static std::unique_ptr<ReadRing> Open();

  ReadRing(const ReadRing&) = delete;
  ReadRing& operator=(const ReadRing&) = delete;
  ~ReadRing();

  // Reads every entry of reads from fd, kEntries at a time, and sets each
  // Result. Returns only when the system is done with every buffer. False
  // when the ring failed as a whole; Result is then -1 for the reads it did
  // not answer, and the ring should not be used again.
  [[nodiscard]] bool ReadAll(int fd, std::span<RingRead> reads);

 private:
  struct State;
  explicit ReadRing(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kelvara::platform
