#pragma once
// Many positioned reads of one descriptor in flight at once (io_uring). A
// device serves a queue of small reads far faster than the same reads issued
// one after another, and reads that the page cache already holds cost no
// system call each. A ring of two queues splits each call's reads between
// two rings, the second served by a thread of its own: one thread submitting
// and reaping reads is what limits a device with many hardware queues (NVMe),
// and a second one about doubles the reads a second it is asked for.

#include <cstddef>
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
  // The most queues one ring keeps: two threads' worth of reads is what a
  // fast device's data sheet rate needs of a scan; more would take cores
  // the rest of the program (and the window) use.
  static constexpr unsigned kMaxQueues = 2;
  // Fewer reads than this stay on one queue: waking the second thread costs
  // more than it saves on a handful of reads.
  static constexpr std::size_t kSplitAtLeast = 32;

  // A ring with queues queues (1 or kMaxQueues), or nullptr where the system
  // has none (an old kernel, io_uring turned off, a sandbox that forbids it):
  // callers then read one by one. Where the second queue or its thread
  // cannot be had, the ring has one queue.
  [[nodiscard]] static std::unique_ptr<ReadRing> Open(unsigned queues = 1);

  ReadRing(const ReadRing&) = delete;
  ReadRing& operator=(const ReadRing&) = delete;
  ~ReadRing();

  // Reads every entry of reads from fd, kEntries at a time, and sets each
  // Result. Returns only when the system is done with every buffer. False
  // when the ring failed as a whole; Result is then -1 for the reads it did
  // not answer, and the ring should not be used again. With two queues the
  // second half of reads goes to the second queue's thread; the call still
  // returns only when both halves are answered. One caller thread at a time.
  [[nodiscard]] bool ReadAll(int fd, std::span<RingRead> reads);

  [[nodiscard]] unsigned Queues() const;

 private:
  struct State;
  explicit ReadRing(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kelvara::platform
